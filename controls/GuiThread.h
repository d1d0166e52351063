#pragma once
// Widgets are touched on the GUI thread only; a call from elsewhere is a programming error, caught in
// every build.
#include "platform/GuiBridge.h"

#include <QtGlobal>

#define CONTROLS_ASSERT_GUI()                                                                                          \
    do {                                                                                                               \
        if (!platform::GuiBridge::isGuiThread()) qFatal("%s called off the GUI thread", Q_FUNC_INFO);                  \
    } while (0)
