// Skinned controls on a real (virtual) display: the numbers of their rules as the widgets apply
// them, and the notifications they post.
#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItem>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "app/ui/controls/CMsgDlg.h"
#include "app/ui/controls/CSkinButton.h"
#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/controls/CSkinDialog.h"
#include "app/ui/controls/CSkinListCtrl.h"
#include "app/ui/controls/CSkinProgressBarCtrl.h"
#include "app/ui/controls/CSkinSliderCtrl.h"
#include "app/ui/controls/CWaitDlg.h"
#include "app/ui/controls/SkinContext.h"
#include "app/ui/controls/SkinMessages.h"
#include "app/ui/geom/SkinGeometry.h"
#include "app/ui/resources/CResourceImage.h"

namespace quillar::ui {
namespace {

// A parent window that records the messages its children post.
class Sink : public QWidget {
public:
  // One posted skin message: its message number and its two parameters, where w carries the
  // control id and l carries a value.
  struct Msg {
    int message;
    qintptr w, l;
  };
  // Messages in arrival order; the tests clear the vector between phases.
  std::vector<Msg> got;
  // Records and consumes only skin-message events and passes every other event to QWidget.
  bool event(QEvent* e) override {
    if (e->type() == SkinMessage::EventType()) {
      auto* m = static_cast<SkinMessage*>(e);
      got.push_back({m->message(), m->wParam(), m->lParam()});
      return true;
    }
    return QWidget::event(e);
  }
};

class Controls : public ::testing::Test {
protected:
  // Resets the scale to 1.0 at 96 DPI before each test, because the pixel numbers below assume it
  // and the font test changes it.
  void SetUp() override { SetDisplayScale(1.0, 1.0, 96); }
  // Skin messages are posted rather than sent, so they reach the sink only once the event queue is
  // processed.
  void Flush() { QCoreApplication::processEvents(); }
};

TEST_F(Controls, SliderPressBesideThumbSeeksOnThumbWaitsForRelease) {
  Sink sink;
  sink.resize(400, 40);
  // 38100 is the control id, which the sink sees as the w parameter of each message.
  auto* slider = new CSkinSliderCtrl(38100, {174, 159, 160, 161}, &sink);
  slider->setGeometry(0, 10, 300, 10);
  // A 300 px track over the 100 values 0 to 99 gives 3 px per value.
  slider->SetRange(0, 99);
  slider->SetValue(10);
  sink.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sink));

  // Press at x = 200: beside the thumb, so the value jumps there at once (300 px / 100 units).
  QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(200, 5));
  Flush();
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(sink.got[0].message, kMsgSliderPress);
  EXPECT_EQ(sink.got[0].w, 38100);
  // x = 200 divided by 3 px per value gives 66 after integer truncation.
  EXPECT_EQ(sink.got[0].l, 66);
  EXPECT_TRUE(slider->pressedBesideThumb());
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(200, 5));
  Flush();
  ASSERT_EQ(sink.got.size(), 2u);
  EXPECT_EQ(sink.got[1].message, kMsgSliderRelease);

  // Press on the thumb keeps the value; a drag moves it and reports while pressed.
  sink.got.clear();
  // The thumb now sits at value 66, so a press at its centre must leave the value unchanged.
  const QPoint thumb = slider->ThumbRect().center();
  QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
  Flush();
  EXPECT_FALSE(slider->pressedBesideThumb());
  EXPECT_EQ(slider->value(), 66);
  // The move event is built with the left button held, so the slider treats it as a drag rather
  // than a hover.
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 5), slider->mapToGlobal(QPointF(30, 5)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(slider, &move);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(30, 5));
  Flush();
  // The three messages are the press, one move and the release.
  ASSERT_EQ(sink.got.size(), 3u);
  EXPECT_EQ(sink.got[1].message, kMsgSliderMove);
  // x = 30 divided by 3 px per value gives 10.
  EXPECT_EQ(sink.got[1].l, 10);
  EXPECT_EQ(sink.got[2].message, kMsgSliderRelease);
  EXPECT_EQ(slider->value(), 10);

  // A disabled slider ignores the mouse.
  sink.got.clear();
  slider->setEnabled(false);
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(250, 5));
  Flush();
  // A disabled slider posts nothing and keeps its value.
  EXPECT_TRUE(sink.got.empty());
  EXPECT_EQ(slider->value(), 10);
}

TEST_F(Controls, ProgressStripDrawsTwoColoursAndTheTextInBoth) {
  CSkinProgressBarCtrl bar(nullptr);
  bar.resize(200, 22);
  bar.SetRange(0, 100);
  bar.SetPos(37);
  EXPECT_EQ(bar.Text(), QStringLiteral("37 %"));
  // 37 of 0 to 100 on a 200 px bar fills 200 × 37 / 100 = 74 px.
  EXPECT_EQ(bar.FilledWidth(), 74);

  // At 50 % the text straddles the edge: white glyph pixels on the blue side, blue on the white.
  bar.SetPos(50);
  // Converting to RGB32 lets each pixel be compared directly with qRgb values.
  const QImage img = bar.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
  // At 50 % the filled edge lies at x = 100, so (3, 3) is blue fill and (196, 3) is white
  // background.
  EXPECT_EQ(img.pixel(3, 3), blue);
  EXPECT_EQ(img.pixel(196, 3), white);
  int whiteOnBlue = 0, blueOnWhite = 0, otherOnBlue = 0;
  for (int y = 0; y < 22; ++y) {
    // Scans a band from x = 60 to 139 around the edge at x = 100, where the centred text crosses
    // both colours.
    for (int x = 60; x < 140; ++x) {
      const QRgb c = img.pixel(x, y);
      // On the blue side, near-white pixels count as glyph ink; other non-blue pixels, such as
      // antialiased edges, are kept apart.
      if (x < 100 && c != blue) ++(qBlue(c) > 200 && qRed(c) > 200 ? whiteOnBlue : otherOnBlue);
      if (x >= 100 && c != white && qBlue(c) > 200 && qRed(c) < 128) ++blueOnWhite;
    }
  }
  // A threshold above 5 pixels tolerates antialiasing while still proving that both text colours
  // were drawn.
  EXPECT_GT(whiteOnBlue, 5);
  EXPECT_GT(blueOnWhite, 5);
}

TEST_F(Controls, ButtonsClickRepeatAndFrames) {
  Sink sink;
  sink.resize(200, 60);
  // Arguments are the picture number, the geometry, the parent, the command id and the repeat
  // flag.
  auto* plain = new CSkinButton(154, QRect(0, 0, 32, 32), &sink, 38000, false);
  auto* repeat = new CSkinButton(360, QRect(40, 0, 32, 32), &sink, 29, true);
  sink.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sink));
  int clicked = 0;
  // commandTriggered carries the button's command id, so the click must report 38000.
  QObject::connect(plain, &CSkinButton::commandTriggered, [&](int id) { clicked = id; });
  QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicked, 38000);

  QTest::mousePress(repeat, Qt::LeftButton, {}, QPoint(10, 10));
  Flush();
  // The frames are 0 normal, 1 hovered, 2 pressed and 3 disabled, as the checks below show.
  EXPECT_EQ(repeat->CurrentFrame(), 2);  // held: pressed look
  QTest::mouseRelease(repeat, Qt::LeftButton, {}, QPoint(10, 10));
  Flush();
  ASSERT_EQ(sink.got.size(), 2u);
  EXPECT_EQ(sink.got[0].message, kMsgRepeatPress);
  // The repeat button reports through posted messages whose l parameter is its id, 29.
  EXPECT_EQ(sink.got[0].l, 29);
  EXPECT_EQ(sink.got[1].message, kMsgRepeatRelease);
  EXPECT_EQ(sink.got[1].l, 29);
  // After the release, the frame depends on whether the pointer still hovers over the button.
  EXPECT_EQ(repeat->CurrentFrame(), repeat->hovered() ? 1 : 0);

  plain->SetPressedLook(true);
  EXPECT_EQ(plain->CurrentFrame(), 2);
  plain->setEnabled(false);
  // The disabled frame wins over the forced pressed look.
  EXPECT_EQ(plain->CurrentFrame(), 3);
  clicked = 0;
  QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(10, 10));
  // A disabled button emits no command on a click.
  EXPECT_EQ(clicked, 0);
}

TEST_F(Controls, StripsFollowTheScaledBitmapRule) {
  // A toolbar strip (4 × 32 × 32) at 1.25 becomes four 40 × 40 frames.
  const QImage strip = CResourceImage::SkinBitmap(154, 1.25);
  // Each 32 × 32 frame at 1.25 becomes 40 × 40, so four frames side by side make 160 × 40.
  EXPECT_EQ(strip.size(), QSize(160, 40));
  // Frames differ: the highlighted plate is not the normal frame.
  EXPECT_NE(strip.copy(0, 0, 40, 40), strip.copy(40, 0, 40, 40));
  // A number that is not in the table gives a null image.
  EXPECT_TRUE(CResourceImage::SkinBitmap(999, 1.0).isNull());
  // Every picture of the table renders.
  for (const PictureEntry& e : CResourceImage::Table()) {
    const QImage img = CResourceImage::Render(e.number, QSize(e.width, e.height));
    EXPECT_FALSE(img.isNull()) << e.number;
    bool anyInk = false;
    for (int y = 0; y < img.height() && !anyInk; ++y) {
      // The scan stops at the first pixel with nonzero alpha.
      for (int x = 0; x < img.width() && !anyInk; ++x) anyInk = qAlpha(img.pixel(x, y)) > 0;
    }
    EXPECT_TRUE(anyInk) << "picture " << e.number << " is empty";
  }

  // A sheet of every picture (strips at 1.5, the rest at twice their size) for a person to check.
  QImage sheet(1000, 1500, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(0x2a, 0x2b, 0x30));
  QPainter p(&sheet);
  int x = 8, y = 8, rowH = 0;
  for (const PictureEntry& e : CResourceImage::Table()) {
    // Glyph strips are scaled by 1.5; other pictures are drawn at twice their size unless they are
    // wider than 200 px.
    const QImage img = e.kind == PictureKind::kGlyphStrip ? CResourceImage::SkinBitmap(e.number, 1.5)
                                                           : CResourceImage::Render(e.number, QSize(e.width, e.height) * (e.width > 200 ? 1 : 2));
    // Wraps to a new row when the next image would pass the 8 px right margin; the row height
    // leaves 20 px for the number label.
    if (x + img.width() > sheet.width() - 8) {
      x = 8;
      y += rowH + 20;
      rowH = 0;
    }
    p.drawImage(x, y, img);
    p.setPen(Qt::white);
    p.drawText(x, y + img.height() + 12, QString::number(e.number));
    // Each slot is at least 30 px wide, so the number drawn under a narrow picture has room.
    x += std::max(img.width(), 30) + 12;
    rowH = std::max(rowH, img.height());
  }
  // A folder icon with three letters laid over it, as the tree composes them.
  QImage icon(48, 52, QImage::Format_ARGB32_Premultiplied);
  icon.fill(Qt::white);
  QPainter ip(&icon);
  // The pictures are drawn in this order, so later ones lie over earlier ones.
  for (int n : {319, 316, 315, 346}) ip.drawImage(0, 0, CResourceImage::Render(n, QSize(48, 52)));
  ip.end();
  p.drawImage(x, y, icon);
  p.end();
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  // The sheet is written only when the directory can be created; no check depends on it.
  if (QDir().mkpath(dir)) sheet.save(dir + QStringLiteral("/pictures.png"));
}

TEST_F(Controls, ListHighlightFollowsTheMouseAndClickPosts) {
  Sink sink;
  sink.resize(300, 200);
  auto* list = new CSkinListCtrl(&sink);
  list->setGeometry(0, 0, 300, 200);
  list->setColumnCount(1);
  for (int i = 0; i < 3; ++i) {
    auto* item = new QTreeWidgetItem(list, QStringList{QStringLiteral("row %1").arg(i)});
    // State image 1 is a row's normal look; TrackHover raises the hovered row to 2 and puts the
    // previous row back to 1.
    CSkinListCtrl::SetStateImage(item, 1);
  }
  sink.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sink));
  auto* row0 = list->topLevelItem(0);
  auto* row1 = list->topLevelItem(1);
  const QPoint at0 = list->visualItemRect(row0).center();
  const QPoint at1 = list->visualItemRect(row1).center();
  list->TrackHover(at0);
  EXPECT_EQ(CSkinListCtrl::StateImage(row0), 2);
  list->TrackHover(at1);
  EXPECT_EQ(CSkinListCtrl::StateImage(row0), 1);
  EXPECT_EQ(CSkinListCtrl::StateImage(row1), 2);
  EXPECT_EQ(list->highlighted(), row1);
  // Clicking sets clickedItem, clears the highlight and posts kMsgListClick with the row index, 1,
  // as l.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at1);
  Flush();
  EXPECT_EQ(list->clickedItem(), row1);
  EXPECT_EQ(list->highlighted(), nullptr);
  EXPECT_EQ(CSkinListCtrl::StateImage(row1), 1);
  ASSERT_FALSE(sink.got.empty());
  EXPECT_EQ(sink.got.back().message, kMsgListClick);
  EXPECT_EQ(sink.got.back().l, 1);

  // A highlighted row that is removed takes its highlight with it.
  list->TrackHover(at0);
  ASSERT_EQ(list->highlighted(), row0);
  // Deleting the highlighted row must clear highlighted(), so the list keeps no pointer to a freed
  // item.
  delete list->takeTopLevelItem(0);
  EXPECT_EQ(list->highlighted(), nullptr);
  // The former row 1 is now top-level row 0 and can be highlighted.
  list->TrackHover(list->visualItemRect(list->topLevelItem(0)).center());
  EXPECT_EQ(CSkinListCtrl::StateImage(list->topLevelItem(0)), 2);
}

TEST_F(Controls, MessageBoxSizesForOneAndTwoLines) {
  const QString one = QStringLiteral("ファイルを削除しますか？");
  const QString longer = QStringLiteral("The selected recordings will be moved to the recycle folder.");
  const QSize m1 = CMsgDlg::MeasureText(one);
  CMsgDlg box1(nullptr, one, QStringLiteral("ERROR"), kMsgOk);
  // The box adds 80 px to the text width and 140 px to the text height.
  EXPECT_EQ(box1.size(), QSize(m1.width() + 80, m1.height() + 140));
  // The right button is 100 × 30, with its right edge 15 px from the box's right side and its top
  // 45 px above the bottom.
  EXPECT_EQ(box1.rightButton()->geometry(), QRect(box1.width() - 115, box1.height() - 45, 100, 30));
  // A kMsgOk box has only the right button.
  EXPECT_EQ(box1.leftButton(), nullptr);

  CMsgDlg box2(nullptr, one + QStringLiteral("\n") + longer, QStringLiteral("確認"), kMsgYesNo);
  const QSize m2 = CMsgDlg::MeasureText(longer);
  // With two lines, the width follows the wider line and the height is the sum of both line
  // heights.
  EXPECT_EQ(box2.width(), std::max(m1.width(), m2.width()) + 80);
  EXPECT_EQ(box2.height(), m1.height() + m2.height() + 140);
  EXPECT_EQ(box2.leftButton()->text(), Text(nullptr, 193));
  EXPECT_EQ(box2.rightButton()->text(), Text(nullptr, 194));
  // The two buttons are separated by a 15 px gap.
  EXPECT_EQ(box2.leftButton()->geometry().right() + 1 + 15, box2.rightButton()->x());

  // Kept for a person to look at.
  const QString dir = QString::fromLocal8Bit(qgetenv("QUILLAR_BUILD_DIR")) + QStringLiteral("/screenshots");
  if (QDir().mkpath(dir)) box2.grab().save(dir + QStringLiteral("/message-box.png"));
}

TEST_F(Controls, SharedFontsFallBackToAJapaneseFace) {
  const QStringList families = SharedFont(10).families();
  ASSERT_FALSE(families.isEmpty());
  EXPECT_EQ(families.front(), Text(nullptr, 115));
  // Whatever face the first name resolves to, a listed face covers Japanese.
  bool japanese = false;
  for (const QString& f : families) {
    // Passes if any listed family supports Japanese, whichever face the first name resolves to.
    japanese = japanese || QFontDatabase::writingSystems(f).contains(QFontDatabase::Japanese);
  }
  EXPECT_TRUE(japanese) << families.join(QLatin1Char(',')).toStdString();
  // The seven sizes scale with the font scale.
  SetDisplayScale(1.5, 1.5, 96);
  EXPECT_EQ(SharedFont(10).pixelSize(), 20);  // trunc(1.5 × 10) points at 96 DPI
  // 1.5 × 22 = 33 points, and at 96 DPI 33 × 96 / 72 = 44 px.
  EXPECT_EQ(SharedFont(22).pixelSize(), 44);
  SetDisplayScale(1.0, 1.0, 96);
  // At scale 1.0, 9 points × 96 / 72 = 12 px.
  EXPECT_EQ(SharedFont(9).pixelSize(), 12);
}

TEST_F(Controls, CheckButtonTogglesAndPicksItsFrame) {
  QWidget parent;
  parent.resize(200, 40);
  auto* box = new CSkinCheckButton(217, QStringLiteral("常時"), QRect(0, 0, 100, 20), &parent, 39000);
  parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
  int got = 0;
  QObject::connect(box, &CSkinCheckButton::commandTriggered, [&](int id) { got = id; });
  EXPECT_EQ(box->CurrentFrame(), 0);
  QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(60, 10));  // on the text, away from the box
  EXPECT_EQ(got, 39000);
  EXPECT_TRUE(box->isChecked());
  // Checked and away from the box, the control shows frame 2; over the 12 × 12 box it shows frame
  // 1, and disabled it shows frame 3.
  EXPECT_EQ(box->CurrentFrame(), 2);
  QTest::mouseMove(box, QPoint(6, 10));  // over the 12 × 12 box
  EXPECT_EQ(box->CurrentFrame(), 1);
  box->setEnabled(false);
  EXPECT_EQ(box->CurrentFrame(), 3);
}

TEST_F(Controls, SkinnedDialogCaptionAndCloseButton) {
  CSkinDialog dlg(nullptr);
  dlg.resize(300, 200);
  dlg.setWindowTitle(QStringLiteral("参照先"));
  dlg.AddCloseButton(24);
  // The 13 × 12 close button sits 20 px from the right edge and 4 px from the top: 300 − 20 = 280.
  EXPECT_EQ(dlg.closeButton()->geometry(), QRect(280, 4, 13, 12));
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  dlg.resize(400, 200);
  // The button follows a resize: 400 − 20 = 380.
  EXPECT_EQ(dlg.closeButton()->geometry(), QRect(380, 4, 13, 12));
  // Caption band 8..28 below the top; the top 8 is client.
  EXPECT_EQ(dlg.HitZoneAt(QPoint(100, 4)), skin::kZoneClient);
  // The caption band runs from y = 8 to 27 inclusive, so 4 and 28 fall in the client zone.
  EXPECT_EQ(dlg.HitZoneAt(QPoint(100, 8)), skin::kZoneCaption);
  EXPECT_EQ(dlg.HitZoneAt(QPoint(100, 27)), skin::kZoneCaption);
  EXPECT_EQ(dlg.HitZoneAt(QPoint(100, 28)), skin::kZoneClient);
  // The click has to happen inside exec's event loop, so a timer schedules it; closing the dialog
  // rejects it.
  QTimer::singleShot(50, &dlg, [&] { QTest::mouseClick(dlg.closeButton(), Qt::LeftButton, {}, QPoint(5, 5)); });
  EXPECT_EQ(dlg.exec(), QDialog::Rejected);
}

TEST_F(Controls, MessageBoxResults) {
  struct Case {
    int type;
    bool escape;
    bool left;
    int want;
  };
  const Case cases[] = {
      {kMsgYesNo, true, false, kResultNo},      {kMsgYesNo, false, true, kResultYes},
      {kMsgYesNo, false, false, kResultNo},     {kMsgOkCancel, true, false, kResultCancel},
      {kMsgOkCancel, false, true, kResultOk},   {kMsgOk, false, false, kResultOk},
  };
  for (const Case& c : cases) {
    CMsgDlg dlg(nullptr, QStringLiteral("text"), QStringLiteral("caption"), c.type);
    // Capturing c by reference holds up because exec returns before the loop moves on to the next
    // case.
    QTimer::singleShot(50, &dlg, [&] {
      if (c.escape) {
        QTest::keyClick(&dlg, Qt::Key_Escape);
      } else {
        QTest::mouseClick(c.left ? dlg.leftButton() : dlg.rightButton(), Qt::LeftButton);
      }
    });
    EXPECT_EQ(dlg.exec(), c.want) << "type " << c.type << " escape " << c.escape << " left " << c.left;
  }
}

TEST_F(Controls, WaitDialogRunsTheJobAndShowsOnlyAfterASecond) {
  bool ran = false;
  bool shownDuringShortJob = true;
  QWidget owner;
  EXPECT_TRUE(CWaitDlg::Run(
      [&](CWaitDlg& dlg) {
        ran = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        shownDuringShortJob = dlg.isVisible();
      },
      &owner, true, 10));
  EXPECT_TRUE(ran);
  EXPECT_FALSE(shownDuringShortJob);

  // A job that runs longer than a second: the dialog appears in wait mode (marquee, text 138).
  bool sawVisible = false;
  QString label;
  QTimer probe;
  CWaitDlg* seen = nullptr;
  EXPECT_TRUE(CWaitDlg::Run(
      [&](CWaitDlg& dlg) {
        seen = &dlg;
        // Starts a 50 ms probe in probe's thread that records the dialog's visibility and label
        // once, then stops itself.
        QMetaObject::invokeMethod(&probe, [&] {
          probe.setInterval(50);
          QObject::connect(&probe, &QTimer::timeout, [&] {
            if (seen && seen->isVisible()) {
              sawVisible = true;
              label = seen->label()->text();
              probe.stop();
            }
          });
          probe.start();
        });
        // 1400 ms exceeds the one-second delay, so the probe has time to see the dialog shown.
        std::this_thread::sleep_for(std::chrono::milliseconds(1400));
      },
      &owner, false, 100));
  EXPECT_TRUE(sawVisible);
  EXPECT_EQ(label, Text(nullptr, 138));
}

}  // namespace
}  // namespace quillar::ui

int main(int argc, char** argv) {
  // A QApplication must exist before any widget is made, so it is created before the tests run.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
