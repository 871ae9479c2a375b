#pragma once
// What a reporting procedure of the detection displays needs, in a fresh
// working folder: files, a clock stopped at 2026-12-13 11:55:02, the error
// state, a scripted error box, the logs and a terminator that only counts.
#include <QTemporaryDir>

#include "core/errorlog.h"
#include "detection/detectionlog.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "platform/msgbox.h"
#include "platform/vberror.h"

namespace pv::testing {

struct ReportEnvFixture {
  QTemporaryDir tmp_;
  Files files_{tmp_.path().toStdString()};
  ManualClock clock_{MakeDate(2026, 12, 13, 11, 55, 2)};
  ErrState err_;
  ScriptedErrorBox box_;
  ErrorLogState state_;
  LogEnv log_{files_, clock_, LocaleProfile::Dot(), err_, box_, state_};
  RecordingTerminator end_;
  ReportEnv env_{log_, end_};
};

}  // namespace pv::testing
