#pragma once
// Readable failure messages for Qt values: the test support's, which every test source sees.
#include "testsupport/QtPrinters.h"
