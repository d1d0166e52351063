#pragma once
// The message ids of the speech-server hand-offs, named once for the engines and the dispatcher.
namespace speech::msg {

constexpr unsigned NoAnswer = 10119; // the server did not answer a request in time
constexpr unsigned NoAnswerFile = 10120; // answered, but the answer file is missing
constexpr unsigned ServerFolderUnset = 10121; // no server folder for the speaker list
constexpr unsigned QualityCheckFailed = 10336; // details: the WAV path
constexpr unsigned EngineUserUnset = 10339; // user (speaker) or vocabulary (topic) not set
constexpr unsigned SaveSpeakerQuestion = 10340; // save the changed speaker?
constexpr unsigned LocalEngineFailed = 10341; // printf: %d the failure code
constexpr unsigned QualityQuestion = 10342; // %1 dictation, %2 rating text, %3 extra text
constexpr unsigned QualityLow = 10343; // the extra text of a low quality value
constexpr unsigned RatingFirst = 10344; // ratings 0 to 4: 10344 to 10348
constexpr unsigned RatingLast = 10348;
constexpr unsigned ListPrefixEngine = 10416; // list-name prefixes of the local engine's user kinds 1 to 4
constexpr unsigned ListPrefixLocal = 10417;
constexpr unsigned ListPrefixShared = 10418;
constexpr unsigned ListPrefixNone = 10419;
constexpr unsigned InputFolderUnset = 10391; // the server's input folder is not set or not usable
constexpr unsigned FileMissing = 11057; // %1 was not found
constexpr unsigned EntryMissing = 11060; // %1 is missing in %2
constexpr unsigned NoAccess = 11091; // you have no access to %1
constexpr unsigned SpeakerChanged = 11168; // the engine's speaker changed during a recognition
constexpr unsigned RecognitionAborted = 11171; // the recognition was stopped
constexpr unsigned EngineVersionDetails = 10228; // followed by the engine's version text
constexpr unsigned InTranscription = 7205;
constexpr unsigned StepCancelled = 26641;
constexpr unsigned ServerFileRefused = 11191; // a server file cannot be written; details say what
constexpr unsigned EngineUnavailable = 10337; // details: the engine's name
constexpr unsigned NotADictation = 11126; // %1 is not a valid dictation
constexpr unsigned ManagerNever = 10103; // the correction options: never, ask, always
constexpr unsigned ManagerAsk = 10104;
constexpr unsigned ManagerAlways = 10105;
constexpr unsigned ManagerQuestion = 10106; // %1 the dictation
constexpr unsigned ManagerCaption = 10107;
constexpr unsigned ManagerCaptionMissing = 10108;
constexpr unsigned ManagerNoMissing = 10110;
constexpr unsigned ManagerNo = 10111;
constexpr unsigned ManagerYes = 10118;
constexpr unsigned ManagerMissing = 10122; // the correction client is not where the registry says
constexpr unsigned ManagerNotAnswering = 11197; // %1 the client program; end it?
constexpr unsigned TargetFolderUnusable = 11192; // %1: the folder the recognised dictation returns to

} // namespace speech::msg
