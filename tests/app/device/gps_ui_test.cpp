// The GPS command object and the AGPS and configuration dialogs, offscreen: journal lines, results,
// the message boxes by device-link code, the validity texts, and the dialogs' own checks.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/prod/win32/running/device/PzqkCmdSession.h"
#include "app/prod/win32/running/shell/AGPSDlg.h"
#include "app/prod/win32/running/shell/GPSCmdObj.h"
#include "app/prod/win32/running/shell/GPSConfigDlg.h"
#include "app/prod/win32/running/shell/OptionSettings.h"
#include "base/cmdMgr.h"
#include "platform/prompts.h"
#include "tests/base/Utf16Bytes.h"
#include "tests/sim/LoggerSimulator.h"
#include "tests/support/modal_closer.h"
#include "tests/support/qt_app.h"
#include "tests/support/test_env.h"

// Runs GPS commands and two dialogs without a real logger and checks what a user or a script would
// see. Each test starts with a journal in a fresh temp directory and the port setting at 249,
// where nothing answers, so a device operation fails to connect unless the test registers a
// simulator port first. Message boxes are caught by a RecordedPrompts object, which has to exist
// before the call under test. Settings live outside the dialogs, so a test changes them before it
// builds a dialog or issues a command.
class GpsUi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The application object is created once and released from its smart pointer, so it outlives
    // the suite; when another suite has already made one, app_ stays null.
    if (QApplication::instance() == nullptr) app_ = vztest::MakeTestApplication().release();
  }
  void SetUp() override {
    journal_ = vztest::MakeTempDir("journal") / "cmdLog.cmd";
    cmdMgr_C::GetInstance().OpenLogs(journal_.u16string().c_str(), nullptr);
    // No logger anywhere: a fixed port outside the table.
    SetGPSAutoScan(false);
    SetGPSComPort(249);
  }
  void TearDown() override { cmdMgr_C::GetInstance().OpenLogs(nullptr, nullptr); }
  // Stops the journal before reading the file, so call it after the last command whose line is
  // wanted.
  std::string Journal() {
    cmdMgr_C::GetInstance().OpenLogs(nullptr, nullptr);
    return vztest::ReadFileBytes(journal_);
  }

  static QApplication* app_;
  std::filesystem::path journal_;
};

QApplication* GpsUi::app_ = nullptr;

namespace {

// FILETIME counts 100 ns ticks from 1601, and 11644473600 seconds lie between 1601 and 1970. Unix
// time 1700000000 (2023-11-14 22:13:20 UTC) thus becomes 133444736000000000 ticks, split into two
// 32-bit halves.
FILETIME FixedNow() {
  FILETIME f;
  const uint64_t ticks = (uint64_t(1700000000) + 11644473600ull) * 10000000ull;
  f.dwLowDateTime = DWORD(ticks);
  f.dwHighDateTime = DWORD(ticks >> 32);
  return f;
}

// The offset is added while the value is still signed, so negative seconds give a past moment:
// -86400 yields 2023-11-13 22:13:20 UTC.
FILETIME FromNow(int64_t seconds) {
  const uint64_t ticks = (uint64_t(1700000000 + seconds) + 11644473600ull) * 10000000ull;
  FILETIME f;
  f.dwLowDateTime = DWORD(ticks);
  f.dwHighDateTime = DWORD(ticks >> 32);
  return f;
}

}  // namespace

TEST_F(GpsUi, ConfigureJournalsItsSettingsAndAnswersTrueWithoutApply) {
  DataLogOptions options = LoadGPSLogOptions();
  // Entry 2 is the one that logMode 2 selects below. Its 5 and 10 come out in the journal as
  // minTime and minDist, while the third interval is switched off and gets no key.
  options[2] = DataLogOption_S{true, true, false, 5, 10, 0};
  GpsConfigParams_S p;
  p.scan = 1;
  p.logFullMode = 1;
  p.logMode = 2;
  p.logOptions = options.data();
  RecordedPrompts prompts;
  const cmdResult_S* result = CGPSCmdObj::GetInstance()->gpsConfigGPS(p);
  EXPECT_EQ(result->status, 1);
  EXPECT_TRUE(prompts.asked.empty());
  // The keys appear in alphabetical order. With scanning on there is no comPort key; the next test
  // has scanning off and expects one.
  EXPECT_EQ(Journal(), vztest::Utf16LeBytes(u"gpsConfigGPS( { \"autoHotStart\" : \"false\" , \"autoScan\" : \"true\" , "
                                            u"\"logFullMode\" : \"stop\" , \"logMode\" : \"General\" , \"minDist\" : \"10\" , "
                                            u"\"minTime\" : \"5\" , \"supportDeviceName\" : \"false\" } );\r\r\n"));
  // The settings are stored even though apply was not set and no device was contacted.
  EXPECT_TRUE(GetGPSAutoScan());
  EXPECT_EQ(GetGPSLogMode(), 2);
  EXPECT_EQ(LoadGPSLogOptions()[2].distance, 10);
}

TEST_F(GpsUi, DeviceErrorsFailTheCommandAndShowOneBox) {
  RecordedPrompts prompts;
  // Starts as true so that the check below proves the failing command wrote false.
  bool done = true;
  const cmdResult_S* reset = CGPSCmdObj::GetInstance()->gpsResetDevice(false, 249, &done);
  EXPECT_FALSE(done);
  EXPECT_EQ(reset->status, 2);
  GpsConfigParams_S p;
  p.apply = 1;
  p.portNumber = 249;
  const cmdResult_S* config = CGPSCmdObj::GetInstance()->gpsConfigGPS(p);
  EXPECT_EQ(config->status, 2);
  // One box for each of the two failed commands, so neither reports the same failure twice.
  ASSERT_EQ(prompts.asked.size(), 2u);
  EXPECT_EQ(prompts.asked[0].text, u"Failed to connect GPS module!");
  EXPECT_EQ(Journal(), vztest::Utf16LeBytes(u"gpsResetDevice( { \"autoScan\" : \"false\" , \"comPort\" : \"249\" } );\r\r\n"
                                            u"gpsConfigGPS( { \"autoHotStart\" : \"false\" , \"autoScan\" : \"false\" , "
                                            u"\"comPort\" : \"249\" , \"logFullMode\" : \"overwrite\" , \"logMode\" : "
                                            u"\"General\" , \"supportDeviceName\" : \"false\" } );\r\r\n"));
}

TEST_F(GpsUi, ErrorBoxesByCode) {
  struct Case {
    int code;
    // A null text marks a code that must stay silent; 0, 12 and 18 open no box.
    const char16_t* text;
  } cases[] = {{1, u"Failed to connect GPS module!"}, {2, u"Failed to write data into GPS module!"},
               {14, u"Switch is not turned on or incompatible GPS device!"},
               {15, u"Can not download data from hot start server!"},
               {16, u"Can not upload hot start data to GPS device!"}, {12, nullptr}, {18, nullptr}, {0, nullptr}};
  for (const Case& c : cases) {
    // A new recorder for each code keeps the count at that code's own boxes.
    RecordedPrompts prompts;
    ShowGPSErrorMessage(c.code);
    if (c.text == nullptr) {
      EXPECT_TRUE(prompts.asked.empty()) << c.code;
    } else {
      ASSERT_EQ(prompts.asked.size(), 1u) << c.code;
      EXPECT_EQ(prompts.asked[0].text, c.text);
      EXPECT_EQ(prompts.asked[0].type, MB_OK | MB_ICONERROR);
    }
  }
  // Without parameters both entry points answer 0, which differs from the 1 and 2 that the
  // commands above return for success and failure.
  EXPECT_EQ(GpsReadDeviceLogEntry(nullptr)->status, 0);
  EXPECT_EQ(GpsConfigDeviceEntry(nullptr)->status, 0);
}

TEST_F(GpsUi, AgpsValidityTexts) {
  CAGPSDlg::SetClockForTesting(&FixedNow);
  CAGPSDlg dlg;
  // The end lies 107940 seconds ahead: 1 day, 5 hours and 59 minutes. The minutes are dropped, not
  // rounded up to a sixth hour.
  dlg.ShowWindowTimes(FromNow(-86400), FromNow(86400 + 5 * 3600 + 59 * 60), true);
  EXPECT_EQ(dlg.Label(1054)->text(), QStringLiteral("Expired in 1 day 5 hour"));
  EXPECT_TRUE(dlg.Label(1052)->text().startsWith(QStringLiteral("Start Time: 2023/11/13 ")));
  dlg.ShowWindowTimes(FromNow(-86400), FromNow(-60), true);
  EXPECT_EQ(dlg.Label(1054)->text(), QStringLiteral("AGPS Data Expired!"));
  // With the last argument false the zero times are not formatted as dates; dashes are shown
  // instead.
  dlg.ShowWindowTimes(FILETIME{}, FILETIME{}, false);
  EXPECT_EQ(dlg.Label(1052)->text(), QStringLiteral("Start Time: --"));
  EXPECT_EQ(dlg.Label(1053)->text(), QStringLiteral("End Time: --"));
  EXPECT_EQ(dlg.Label(1054)->text(), QStringLiteral("No AGPS Data"));
  // The clock is static and so shared by later dialogs; left in place, it would hold them at
  // November 2023.
  CAGPSDlg::SetClockForTesting(nullptr);
}

// As the workbench opens it: constructed and run, nothing called before. With a logger the dialog
// shows what it read, titled and labelled; without one it says so and never shows.
TEST_F(GpsUi, AgpsDialogRunAsTheWorkbenchOpensIt) {
  vzsim::LoggerSimulator logger;
  logger.SetModelText("ZQK-TR3");
  SetGPSComPort(logger.RegisterPort());
  RecordedPrompts prompts;
  QStringList seen;
  CAGPSDlg dlg;
  // Queued before DoModal blocks, the lambda runs once the dialog's event loop turns. It must also
  // end the dialog, or DoModal would not return.
  QTimer::singleShot(0, &dlg, [&] {
    seen << (dlg.isVisible() ? dlg.windowTitle() : QStringLiteral("(hidden)"));
    // Only the part before the first colon is kept, which leaves out the times. A text without a
    // colon, such as "No AGPS Data", stays whole.
    for (int id : {1052, 1053, 1054}) seen << dlg.Label(id)->text().section(QLatin1Char(':'), 0, 0);
    for (int id : {1, 1055, 2}) seen << dlg.Button(id)->text();
    dlg.EndDialog(IDCANCEL);
  });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(seen.join(QStringLiteral(" | ")).toStdString(),
            "AGPS Data | Start Time | End Time | No AGPS Data | Download | Clear AGPS | Close");
  EXPECT_TRUE(prompts.asked.empty());

  SetGPSComPort(249);
  // Counts dialogs that become visible, so a count of 0 below shows that the failed connection
  // ended DoModal before anything appeared.
  vztest::ModalCloser<CDialog> closer(IDCANCEL, 0);
  CAGPSDlg absent;
  EXPECT_EQ(absent.DoModal(), IDCANCEL);
  EXPECT_EQ(closer.Shown(), 0);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].text, u"Failed to connect GPS module!");
}

TEST_F(GpsUi, AgpsQuietDownloadShowsNothing) {
  RecordedPrompts prompts;
  CAGPSDlg quiet;
  quiet.SetQuiet();
  // Calls the download handler directly, without DoModal. Both dialogs meet the same missing
  // logger, so the quiet flag alone accounts for the difference in boxes.
  quiet.OnOK();
  EXPECT_TRUE(prompts.asked.empty());
  CAGPSDlg loud;
  loud.OnOK();
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].text, u"Failed to connect GPS module!");
}

// A comma separates fields, "$" opens a sentence and "*" introduces its checksum, so a name
// holding one of them would corrupt the sentence that carries it. The limit is 32 characters;
// blanks and an empty name pass.
TEST_F(GpsUi, DeviceNamesThatBreakTheSentenceAreRefused) {
  struct Case {
    QString name;
    bool valid;
  } cases[] = {{QString(32, QLatin1Char('A')), true}, {QString(33, QLatin1Char('A')), false},
               {QStringLiteral("A,B"), false}, {QStringLiteral("A*B"), false}, {QStringLiteral("$AB"), false},
               {QStringLiteral("A\tB"), false}, {QStringLiteral("Gr\u00FCn"), false},
               {QStringLiteral("My Logger 2"), true}, {QString(), true}};
  for (const Case& c : cases) EXPECT_EQ(IsValidDeviceName(c.name), c.valid) << c.name.toStdString();
}

TEST_F(GpsUi, ConfigDialogBeforeReconnectAndModeSwitch) {
  SetGPSLogMode(2);
  CGPSConfigDlg dlg;
  EXPECT_EQ(qobject_cast<QLabel*>(dlg.Control(1283))->text(), QStringLiteral("?? % Memory Used"));
  EXPECT_FALSE(dlg.Control(1223)->isEnabled());
  auto* modes = qobject_cast<QComboBox*>(dlg.Control(1075));
  ASSERT_EQ(modes->count(), 10);
  // Each entry carries its mode number as item data, so the findData call below selects by mode
  // and not by position.
  EXPECT_EQ(modes->itemData(9).toInt(), 9);
  qobject_cast<QLineEdit*>(dlg.Control(1180))->setText(QStringLiteral("17"));
  modes->setCurrentIndex(modes->findData(3));
  // The handler first stores the edited 17 in the outgoing mode 2, then refills the field from
  // mode 3. In the reverse order the edit would be lost or land in the wrong mode.
  dlg.OnLogModeChange();
  EXPECT_EQ(dlg.LogMode(), 3);
  EXPECT_EQ(dlg.Options()[2].period, 17);
  EXPECT_EQ(qobject_cast<QLineEdit*>(dlg.Control(1180))->text(), QString::number(dlg.Options()[3].period));
}

TEST_F(GpsUi, ConfigDialogRefusesABadNameOfAConnectedLogger) {
  vzsim::LoggerSimulator sim;
  vzsim::LoggerFaults faults;
  faults.chatter = true;
  sim.SetFaults(faults);
  sim.SetModelText("ZQK-TR3");
  SetGPSComPort(sim.RegisterPort());
  CGPSConfigDlg dlg;
  RecordedPrompts prompts;
  dlg.OnReconnect();
  ASSERT_TRUE(dlg.IsConnected());
  EXPECT_TRUE(dlg.Control(1223)->isEnabled());
  auto* name = qobject_cast<QLineEdit*>(dlg.Control(1206));
  for (const QString& bad : {QString(33, QLatin1Char('N')), QStringLiteral("A,B")}) {
    // Cleared on each pass so that the count of one belongs to this name alone.
    prompts.asked.clear();
    name->setText(bad);
    dlg.OnApply();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].text,
              u"Device name is invalid string(only English or Digit is valid for the name field) or more then 32 "
              u"characters. Please input the device name again.");
  }
  // Still the simulator's own name: a refused name is stopped before anything is written to the
  // logger.
  EXPECT_EQ(sim.Settings().name, "LOGGER");
  // A good name travels with its spaces as "_".
  prompts.asked.clear();
  name->setText(QStringLiteral("My Logger"));
  dlg.OnApply();
  EXPECT_EQ(sim.Settings().name, "My_Logger");
}
