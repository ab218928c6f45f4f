// The update window on the virtual display: the two-item text with its links (only the fixed
// pages open), the layout, closing; and the whole path from the check's worker thread against a
// loopback HTTPS server to the window shown on the user-interface thread. Screenshot of the
// update window with two items.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <csignal>

#include "app/ui/controls/SkinContext.h"
#include "common/TempDir.h"
#include "maintenance/TlsTestServer.h"
#include "maintenance/UpdateCheck.h"
#include "maintenance/ui/CUpdateDialog.h"
#include "maintenance/ui/CUpdateNotifier.h"
#include "text/UiText.h"

namespace quillar::ui {
namespace {

using namespace std::chrono_literals;

QString ScreenshotDir() {
  // The folder is built from the QUILLAR_BUILD_DIR environment variable; mkpath creates it and any
  // missing parents.
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  QDir().mkpath(dir);
  return dir;
}

TEST(UpdateWindow, TwoItemsWithLinksOnlyToTheFixedPages) {
  // A fixed display scale, so the exact sizes and positions checked below do not depend on the
  // machine.
  SetDisplayScale(1.0, 1.0, 96);
  const std::string host = "updates.quillar.example";
  // The new viewer version contains <b>, which must appear escaped as &lt;b&gt; in the label.
  const std::vector<UpdateItem> items = {{114, "2.0.0", "2.1.0<b>", kViewerSource.page},
                                         {227, "24/10/01", "25/03/15", kGpsDataSource.page}};
  const QString text =
      QString::fromStdString(BuildUpdateText(items, host, [](int n) { return UiTextInRow(0, n); }));
  FetchOptions options;
  options.host = host;
  // No parent: the notifier makes the window itself, and closing it deletes the window.
  CUpdateNotifier notifier(nullptr, options, nullptr);
  notifier.ShowResult(text);
  CUpdateDialog* w = notifier.window();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  EXPECT_EQ(w->windowTitle(), Text(nullptr, 110));
  EXPECT_EQ(w->size(), QSize(640, 480));
  EXPECT_EQ(w->link()->geometry(), QRect(10, 30, 620, 400));
  EXPECT_EQ(w->closeButton()->geometry(), QRect(530, 440, 100, 30));
  EXPECT_TRUE(w->link()->text().contains(QStringLiteral("2.1.0&lt;b&gt;")));
  QStringList opened;
  // Replaced so that activating a link records the address instead of opening it.
  w->openAddress = [&](const QString& a) { opened << a; };
  const QString viewerPage = QStringLiteral("https://updates.quillar.example/0_recorder/viewer/Quillar/viewer.html");
  // Emitting linkActivated acts as a click. Only the fixed viewer page is passed on; the foreign
  // address is dropped.
  emit w->link()->linkActivated(viewerPage);
  emit w->link()->linkActivated(QStringLiteral("https://evil.example/"));
  EXPECT_EQ(opened, QStringList{viewerPage});
  // Short waits let the window paint before grab, and let the close take effect after the click.
  QTest::qWait(50);
  EXPECT_TRUE(w->grab().toImage().save(ScreenshotDir() + QStringLiteral("/update-window-two-items.png")));
  QTest::mouseClick(w->closeButton(), Qt::LeftButton);
  QTest::qWait(20);
  EXPECT_EQ(notifier.window(), nullptr);  // closed and deleted
}

TEST(UpdateWindow, TheCheckShowsTheWindowOnceFromItsThread) {
  SetDisplayScale(1.0, 1.0, 96);
  // Keeps a write to a closed socket from ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  test::TempDir dir("quillar-update-window");
  test::TlsTestServer server(dir.path());
  ASSERT_TRUE(server.ok());
  server.Set(std::string(kViewerSource.file), {200, "VER:2.0.1\r\n"});
  server.Set(std::string(kKv21Firmware.file), {200, "VER:V1.2.3.9\r\n"});
  FetchOptions options;
  options.host = server.host();
  options.caFile = server.caFile();
  CUpdateNotifier notifier(nullptr, options, nullptr);
  int found = 0;
  QObject::connect(&notifier, &CUpdateNotifier::updateFound, [&](const QString&) { ++found; });
  // Start succeeds once per run; the second call is refused, so the window is shown only once.
  ASSERT_TRUE(notifier.Start("V1.2.3", "", std::string(kKv21ProductWord)));
  EXPECT_FALSE(notifier.Start("V1.2.3", "", std::string(kKv21ProductWord)));  // once per run
  // Polls for up to 500 × 10 ms = 5 s. qWait keeps the event loop running, so the result from the
  // worker thread can reach the user-interface thread.
  for (int i = 0; i < 500 && !notifier.window(); ++i) QTest::qWait(10);
  ASSERT_NE(notifier.window(), nullptr);
  // updateFound fired exactly once for the one check.
  EXPECT_EQ(found, 1);
  const QString text = notifier.window()->link()->text();
  EXPECT_TRUE(text.contains(Text(nullptr, 114)));
  EXPECT_FALSE(text.contains(Text(nullptr, 112)));  // 1.2.3.9 and V1.2.3 both read 1.2.3
  EXPECT_TRUE(text.contains(QStringLiteral("https://%1/0_recorder/viewer/Quillar/viewer.html").arg(
      QString::fromStdString(server.host()))));
  // Shutdown closes the window (it has no owner that would).
  notifier.Stop();
  // Lets the close take effect before checking that the window is gone.
  QTest::qWait(20);
  EXPECT_EQ(notifier.window(), nullptr);
}

TEST(UpdateWindow, ABadHostSettingRunsNoCheck) {
  FetchOptions options;
  // A host with a path and markup fails ValidUpdateHost's rules.
  options.host = "evil.example/<script>";
  CUpdateNotifier notifier(nullptr, options, nullptr);
  // Start refuses, and no check runs.
  EXPECT_FALSE(notifier.Start("", "", ""));
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  // QApplication must exist before any widget, and it removes the options it recognises from argv
  // before gtest parses the rest.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
