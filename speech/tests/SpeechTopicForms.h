#pragma once
// The speech settings topics as their creators set them up before showing them: folders editable or not,
// the receiver group's mode and file texts. Each form reads the set-up of the test at hand when it is made.
#include "speech/CSpeechDragonUIBase.h"
#include "speech/CSpeechFourVoiceUIBase.h"
#include "speech/CSpeechSelectUIBase.h"
#include "speech/CSpeechSpeaKingUIBase.h"
#include "speech/CSpeechViaVoiceUIBase.h"

namespace speechtopics {

struct SetUp
{
    bool pathEditable = false;
    CSpeechReceiverBase::RECV recv = CSpeechReceiverBase::RECV_CHOOSE;
    QString fileText1, fileText2;
};
inline SetUp& setUp()
{
    static SetUp current;
    return current;
}

template<class Topic> void apply(Topic& topic)
{
    if constexpr (requires { topic.SetPathEditable(true); }) topic.SetPathEditable(setUp().pathEditable);
    topic.SetRecv(setUp().recv);
    topic.SetDssFileName(setUp().fileText1, setUp().fileText2);
}

// Pages and dialogs.
template<class Base> class Made : public Base
{
public:
    Made() { apply(*this); }
};

// Views are made by the framework from their class.
class SelectView : public CSpeechSelectView
{
    Q_OBJECT
public:
    Q_INVOKABLE SelectView() { apply(*this); }
};
class ViaVoiceView : public CSpeechViaVoiceView
{
    Q_OBJECT
public:
    Q_INVOKABLE ViaVoiceView() { apply(*this); }
};
class DragonView : public CSpeechDragonView
{
    Q_OBJECT
public:
    Q_INVOKABLE DragonView() { apply(*this); }
};
class SpeaKingView : public CSpeechSpeaKingView
{
    Q_OBJECT
public:
    Q_INVOKABLE SpeaKingView() { apply(*this); }
};
class FourVoiceView : public CSpeechFourVoiceView
{
    Q_OBJECT
public:
    Q_INVOKABLE FourVoiceView() { apply(*this); }
};

} // namespace speechtopics
