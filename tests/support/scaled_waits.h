#pragma once
// Put before everything else in each test program of the sanitizer build: a wait for
// something to happen (QTRY_*) lasts as many times longer as the program runs slower
// (build_speed.h), so that what a plain build does within a bound the sanitizer build does
// within that bound scaled. Qt's own definition, with the timeout scaled; the interval
// between looks stays that of the bound as written.
#include "build_speed.h"

#include <QtTest/qtestcase.h>

#undef QTRY_IMPL
#define QTRY_IMPL(expr, timeout) \
    const int qt_test_step = (timeout) < 350 ? (timeout) / 7 + 1 : 50; \
    const int qt_test_timeoutValue = int((timeout) * testsupport::slowdown()); \
    { QTRY_LOOP_IMPL(expr, qt_test_timeoutValue, qt_test_step) } \
    QTRY_TIMEOUT_DEBUG_IMPL(expr, qt_test_timeoutValue, qt_test_step)
