#pragma once
// The services a handler or a library works with (core/services.h), for a
// test of one piece: the test's working folder and clock, a locale profile,
// and logs whose error box is scripted. Header only: for tests of core and
// the libraries above it.
#include "core/errorlog.h"
#include "core/services.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/vberror.h"

namespace pv::testing {

struct TestServices {
  TestServices(Files& files, const Clock& clock, LocaleProfile locale = LocaleProfile::Dot())
      : log{files, clock, locale, err, box, state}, services(Services::Of(log)) {}
  TestServices(const TestServices&) = delete;
  TestServices& operator=(const TestServices&) = delete;

  ErrState err;  // the pending error
  ScriptedErrorBox box;
  ErrorLogState state;
  LogEnv log;
  Services services;
};

}  // namespace pv::testing
