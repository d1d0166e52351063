#pragma once
// The transfer program's answers to the user container's questions, for the program's own container and
// the ones that stand in for it in tests.
#include <QString>

template<class Container> class VessikonAnswers : public Container
{
public:
    using Container::Container;

    bool IsConfigReadOnly() const override { return true; }
    bool IsFullClient() const override { return true; }
    bool IsRecordEndFixed() const override { return false; }
    bool IsSpareSwitch() const override { return false; }
    bool SendToOutBox() const override { return false; }
    bool HasArchive() const override { return false; }
    QString GetCommonDirName() const override { return QStringLiteral("Halvorn"); }
    bool IsWorkflowEnabled() const override { return false; }
};
