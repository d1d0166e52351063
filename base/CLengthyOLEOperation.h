#pragma once
// Scope guard around an automation call that may take long. There is no OLE message filter here: the
// guard keeps the nesting count and the waiting time the filter would use, and nothing else changes.
class CLengthyOLEOperation
{
public:
    static constexpr int kDefaultDelayMs = 5000;
    static constexpr int kLengthyDelayMs = 10000;

    CLengthyOLEOperation() { EnterLenghtyOLEOperation(); }
    virtual ~CLengthyOLEOperation() { ExitLenghtyOLEOperation(); }
    CLengthyOLEOperation(const CLengthyOLEOperation&) = delete;
    CLengthyOLEOperation& operator=(const CLengthyOLEOperation&) = delete;

    static void EnterLenghtyOLEOperation();
    static void ExitLenghtyOLEOperation();

    static int nesting();
    // The delay before a pending call counts as stuck, and whether the busy dialogs would show.
    static int messagePendingDelay();
    static bool busyDialogsOn();
};
