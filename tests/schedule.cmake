# Read by ctest after every test program's list of tests (configured into the
# build folder): the order in which tests start, and which tests take turns.

# ---- costs -------------------------------------------------------------------
# ctest starts the tests of the highest cost first. A fresh build folder has
# no timings of its own yet, so the tests that take seconds say about how
# many (those of a plain build; a sanitizer build keeps the order). Once a
# run has timed them, ctest goes by its own figures.
set(_costs
  LocateE2e.TwoStationsLocateTheSharedStormAndStartTheAlarm 75
  LocateE2e.TwoStationsWithTheTOAFilter 75
  RecoveryTest.PeerKilledAndStartedAgainIsHeardAgainWithinHalfAMinute 38
  RecoveryTest.MarkerFileRestartsEveryConnectionAndBothDirectionsRecover 38
  LocateE2e.ThreeStationsEachLocateWithBothPeers 36
  DetectionE2eTest.EveryClearStrikeIsLoggedWithItsBearingAndNothingElseIs 16
  LocateShared/ClockDrift.IsFollowedAndPairingHolds/B20ppmFast 15
  TwoStations.ExchangeEveryDetectionAndRegisterEachOther 14
  ProgramServer.APeerThatDoesNotReadIsLetGoAndTheReaderGoesOnGettingLines 13
  SiteLearnStorm.StationsLearnASiteErrorFromTheStrikesTheyShare 12
  ProgramServer.ReadsHostileBlocksSafelyAndKeepsServingEveryOtherPeer 12
  LocateShared/ClockDrift.IsFollowedAndPairingHolds/NoRateError 11
  ProgramIgnoreList.NoSpellingOfAnIgnoredAddressMakesTheStationConnectToIt 10
  ProgramServer.AHelloFloodWithAlternatingNamesWritesTheListOnceASecond 9
  CrashDuringSaves.NoDataFileIsLeftEmptyOrCutByAKillAtAnyMoment 13
  ProgramRunTest.TheStationKeepsConsumingTheRecordersSamplesAndStopsOnSigterm 8
  ProgramSettings.ABindAddressThatIsNotThisMachinesKeepsTheNetworkOffAndSaysSo 8
  MapPreview.TwoStationsLocateAStormOntoAReadableMap 7
  ProgramServer.SilentConnectionsCannotKeepARealPeerOut 7
  SupervisionTest.FloodOfRelayedRecordsPingsAtABoundedRateAndTheTickGoesOn 7
  ProgramServer.ServesNineteenPeersAndEndsTheStreamOfEveryFurtherOneAtOnce 7
  ProgramLink.ListensAgainAfterAViewerThatSentMoreThanWasReadAndLeft 6
  ProgramFolder.OneStationAFolderAndOneRecorderAfterAKill 6
  LocateShared.TwoStationsLocateWhatBothHeard 5
  ProgramServer.GreetsEachPeerByteForByteAndLogsItsAddress 4
  ProgramSettings.TheReadmesNetworkSectionBindsTheStationWhichSaysWhereItRunsAndKeepsTheFile 4
  ProgramFolder.AFolderWhereNothingCanBeWrittenIsSaidOnce 4
  SharedStormStations.TwoStandInsStartedApartAgreeOnEveryStrike 3
  StationWindow.EveryBoxTheProgramWritesShowsWhatIsTypedAndAppliesItsValidValue 3
  StationRunTest.SampleClockCountsExactlyTheFramesTheRecorderWrote 3
  TimerTest.ReEnablingOrANewIntervalRestartsTheCountdown 3
)

# ---- the station ports -------------------------------------------------------
# A test that binds the station ports (4711, 4712) on an address in
# 127.0.0.0/24 takes the lock station_ports: those tests share 127.0.0.2 to
# .99, as stations, as peers a station connects or pings, and as the source
# addresses of raw clients, so they take turns. A test that binds only
# addresses of a block no other test uses takes that block's lock and runs
# beside them:
#   127.0.12.3 to .80   the program's setup tests (e2e/net_setup_test.cpp;
#                       the supervision tests' 127.0.12.99 to .106 lie above
#                       them and are never named by them);
#   127.0.21 to .25     one block for each long end-to-end test.
# Tests that take no lock never bind in 127.0.0.0/24 or every address: the
# program's own runs use 127.0.13.x, a station in the test's process binds
# one address of 127.1.0.0/16 (made from its process id) unless its test
# chose one, and the peers their station lists name lie in 127.2.0.0/16,
# where nothing listens.
# A test that binds (or, gone wrong, would bind) every address takes every
# lock. The rules are tried in order; the first whose pattern matches a
# test's name gives its locks.
set(_block_locks ports_127.0.12 ports_127.0.21 ports_127.0.22 ports_127.0.23 ports_127.0.24 ports_127.0.25)
set(_every_lock station_ports ${_block_locks})
string(REPLACE ";" "," _every_lock "${_every_lock}")
set(_lock_rules
  e2e_net_tests "^ProgramSettings\\.ABindAddressThatIsNotThisMachines" "${_every_lock}"
  e2e_net_tests "^(ProgramLink|ProgramIgnoreList|ProgramSettings|ProgramFolder)\\." ports_127.0.12
  e2e_net_tests "^ProgramServer\\.(SilentConnections|APeerThatDoesNotRead|AHelloFlood)" ports_127.0.12
  e2e_net_tests "^LocateE2e\\.TwoStationsLocateTheSharedStorm" ports_127.0.21
  e2e_net_tests "^LocateE2e\\.TwoStationsWithTheTOAFilter" ports_127.0.22
  e2e_net_tests "^LocateE2e\\.ThreeStations" ports_127.0.23
  e2e_net_tests "^RecoveryTest\\.PeerKilled" ports_127.0.24
  e2e_net_tests "^RecoveryTest\\.MarkerFile" ports_127.0.25
)

foreach(_program @_programs@)
  foreach(_test IN LISTS ${_program}_TESTS)
    list(FIND _costs "${_test}" _at)
    if(_at GREATER_EQUAL 0)
      math(EXPR _at "${_at} + 1")
      list(GET _costs ${_at} _cost)
      set_tests_properties("${_test}" PROPERTIES COST ${_cost})
    endif()
  endforeach()
endforeach()

foreach(_program @_port_programs@)
  foreach(_test IN LISTS ${_program}_TESTS)
    set(_locks station_ports)
    set(_rules ${_lock_rules})
    while(_rules)
      list(POP_FRONT _rules _rule_program _rule_pattern _rule_locks)
      if(_rule_program STREQUAL _program AND _test MATCHES "${_rule_pattern}")
        string(REPLACE "," ";" _locks "${_rule_locks}")
        break()
      endif()
    endwhile()
    set_tests_properties("${_test}" PROPERTIES RESOURCE_LOCK "${_locks}")
  endforeach()
endforeach()
