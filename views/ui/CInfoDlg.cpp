/*
 * Shows the vehicle panel. When a recording opens, its fixed facts are copied into values_;
 * ReadFrame then overwrites the per-frame values from the telemetry sample at the shown frame, and
 * Render formats and draws everything into a back buffer that paintEvent copies out. A missing
 * value is drawn as a dash picture in the shape of the text it replaces. The three axis check
 * buttons are real child widgets placed by the same layout as the painted items, so PlaceButtons
 * runs whenever the maximised state or the size changes.
 */
#include "views/ui/CInfoDlg.h"

#include <QPainter>
#include <cmath>

#include "app/ui/controls/CSkinCheckButton.h"
#include "app/ui/resources/CResourceImage.h"
#include "mp4/TelemetryHolder.h"
#include "text/UiText.h"
#include "views/ui/ViewFonts.h"

namespace quillar::views::ui {

using quillar::ui::CResourceImage;
using quillar::ui::CSkinCheckButton;

namespace {

// Text colours of the axis captions and values, indexed by axis 0 to 2.
const std::array<QColor, 3> kAxisColours = {QColor(0, 255, 0), QColor(255, 0, 0),
                                            QColor(128, 128, 255)};

QRectF ToQ(const PanelBox& b) { return QRectF(b.x, b.y, b.w, b.h); }

// A picture at its own size times `scale`, with black made transparent when `blackClear`.
QImage Picture(int number, double scale, bool blackClear) {
    // A picture without an own size yields a null image.
    const QSize own = CResourceImage::OwnSize(number);
    if (own.isEmpty()) return {};
    // Each side is truncated and kept at least 1 pixel: a 20x10 picture at scale 1.5 becomes
    // 30x15.
    const QSize size(std::max(1, static_cast<int>(own.width() * scale)),
                     std::max(1, static_cast<int>(own.height() * scale)));
    QImage img = CResourceImage::Render(number, size).convertToFormat(QImage::Format_ARGB32);
    // With blackClear, pixels whose RGB is exactly 0 become fully transparent, whatever their
    // alpha was.
    if (blackClear) {
        for (int y = 0; y < img.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x)
                if ((line[x] & 0xFFFFFF) == 0) line[x] = 0;
        }
    }
    return img;
}

QString Utf8(const std::string& s) { return QString::fromUtf8(s.c_str()); }

}  // namespace

CInfoDlg::CInfoDlg(bool kv20, double layoutScale, double fontScale, QWidget* parent)
    : QWidget(parent), kv20_(kv20), s_(layoutScale), fontScale_(fontScale) {
    // Render fills the whole buffer, so Qt need not clear the widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The buttons start at the unmaximised layout; PlaceButtons moves them once the state is
    // known.
    const PanelLayout l = ComputePanelLayout(s_, false);
    for (int i = 0; i < 3; ++i) {
        auto* b = new CSkinCheckButton(kCheckStrip, QString(),
                                       ToQ(l.checkButton[static_cast<std::size_t>(i)]).toRect(),
                                       this, kCheckButtonFirstId + i);
        // Every axis starts checked.
        b->SetChecked(true);
        // Each click reports the axis index and the button's state after the click, as 1 or 0.
        connect(b, &CSkinCheckButton::commandTriggered, this,
                [this, i, b] { emit axisToggled(i, b->isChecked() ? 1 : 0); });
        buttons_[static_cast<std::size_t>(i)] = b;
    }
}

void CInfoDlg::SetRecording(const Recording& recording) {
    recording_ = recording;
    // values_.Reset also clears the maximised flag, so the flag is read back from this widget when
    // it is a window, or else from its top-level window.
    values_.Reset();
    values_.recordingOpen = recording.telemetry != nullptr;
    values_.start = recording.start;
    values_.frameDurationMs = recording.frameDurationMs;
    values_.timeLapse = recording.timeLapse;
    values_.speedDisplay = recording.speedDisplay;
    values_.gpsSetting = recording.gpsSetting;
    values_.voltageTrace = recording.traceFile;
    values_.voltageParking = recording.parking;
    values_.resolutionCode = recording.resolutionCode;
    values_.maximised = isWindow() ? isMaximized() : (window() && window()->isMaximized());
    seekTarget_ = -1;
    // Starts at frame 0 and reads that sample, so values show before the first position report.
    frame_ = 0;
    ReadFrame();
    update();
}

void CInfoDlg::Reset() {
    // The maximised state survives the reset, because the window itself has not changed.
    const bool maximised = values_.maximised;
    recording_ = {};
    values_.Reset();
    values_.maximised = maximised;
    // -1 marks no frame; ReadFrame would do nothing anyway, since the recording has no telemetry.
    frame_ = -1;
    seekTarget_ = -1;
    update();
}

void CInfoDlg::SetPlayPosition(int currentFrame) {
    frame_ = currentFrame;
    // The pending seek is done once the player reports reaching its frame.
    if (seekTarget_ == currentFrame) seekTarget_ = -1;
    ReadFrame();
    repaint();
}

void CInfoDlg::SetSeekTarget(int frame) {
    seekTarget_ = frame;
    ReadFrame();
    repaint();
}

void CInfoDlg::SetPlaybackRate(int rateCode) {
    const int number = PlaybackSpeedTextNumber(rateCode);
    // A negative text number leaves the speed caption empty.
    values_.speedText = number >= 0 ? UiTextInRow(uiRow_, number) : std::string();
    update();
}

void CInfoDlg::SetMaximised(bool maximised) {
    values_.maximised = maximised;
    // The button places depend on the maximised layout.
    PlaceButtons();
    update();
}

void CInfoDlg::SetValues(const PanelValues& values) {
    // The whole set is replaced, the maximised flag included, so the buttons are placed again.
    values_ = values;
    PlaceButtons();
    repaint();
}

void CInfoDlg::ReadFrame() {
    // Without telemetry the values stay as they are, all missing after a Reset.
    if (!recording_.telemetry) return;
    // A pending seek target takes precedence over the playback frame.
    const int frame = seekTarget_ >= 0 ? seekTarget_ : frame_;
    // The sample is read under the holder's lock and written into values_ in place.
    recording_.telemetry->WithActive(
        [&](const sSENSORSET& set) { ReadPanelValues(values_, set, frame, recording_.parking); });
}

void CInfoDlg::PlaceButtons() {
    const PanelLayout l = ComputePanelLayout(s_, values_.maximised);
    for (std::size_t i = 0; i < 3; ++i) buttons_[i]->setGeometry(ToQ(l.checkButton[i]).toRect());
}

void CInfoDlg::resizeEvent(QResizeEvent*) { PlaceButtons(); }

void CInfoDlg::DrawPlaceholder(QPainter& p, int picture, double pictureScale, const QRectF& box,
                               const QString& templ, Qt::Alignment align, double leftShift) {
    // The template laid out as if it were drawn in the box: its digit runs get dashes taken
    // from the dash picture (one dash per character), its separators are drawn as text, so the
    // dashes read like a number with its decimal point and unit, or a date with its slashes.
    const QFontMetricsF fm(p.font());
    // Right alignment ends the template at the box's right edge; left alignment starts it at the
    // box's left edge, moved left by leftShift.
    const double x0 = (align & Qt::AlignRight) ? box.right() - fm.horizontalAdvance(templ)
                                               : box.left() - leftShift;
    const QImage dash = Picture(picture, s_ * pictureScale, true);
    // perDash is the width of one dash column within the picture.
    const int dashes = picture == kDashDate ? 14 : 3;  // dashes drawn in the picture
    const double perDash = static_cast<double>(dash.width()) / dashes;
    // The dash is centred on the font's ascent and lowered by half the descent, but never placed
    // above the box top.
    const double y =
        box.top() + std::max(0.0, (fm.ascent() - dash.height()) / 2 + fm.descent() / 2);
    for (int i = 0; i < templ.size();) {
        const double x = x0 + fm.horizontalAdvance(templ.left(i));
        const QChar c = templ[i];
        // Any character other than '0' or '-' is drawn as text at its position in the template.
        if (c != u'0' && c != u'-') {
            p.drawText(QRectF(x, box.top(), fm.horizontalAdvance(c) + 2, box.height()),
                       Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString(c));
            ++i;
            continue;
        }
        int n = 0;
        while (i + n < templ.size() && (templ[i + n] == u'0' || templ[i + n] == u'-')) ++n;
        const double w = fm.horizontalAdvance(templ.mid(i, n));
        // A run takes at most the picture's dash count, stretched to the run's text width. Example
        // "-0.00G": "-0" takes 2 dashes over the width of "-0", "." is text, "00" takes 2 dashes,
        // and "G" is text; each "0000" of the date template takes 4 of the 14 dashes.
        const int take = std::min(n, dashes);
        p.drawImage(QRectF(x, y, w, dash.height()), dash,
                    QRectF(0, 0, perDash * take, dash.height()));
        i += n;
    }
}

void CInfoDlg::Render() {
    const int W = width(), H = height();
    if (buffer_.size() != QSize(W, H))
        buffer_ = QImage(std::max(W, 1), std::max(H, 1), QImage::Format_RGB32);
    buffer_.fill(Qt::black);
    // A widget of zero width shows only the black buffer.
    if (W <= 0) return;
    QPainter p(&buffer_);
    // The background is rendered at the widget's size on every paint.
    p.drawImage(QRect(0, 0, W, H), CResourceImage::Render(kPanelBackground, QSize(W, H)));
    const PanelLayout l = ComputePanelLayout(s_, values_.maximised);
    const QFont f10 = ViewFont(10, fontScale_), f12 = ViewFont(12, fontScale_),
                f15 = ViewFont(15, fontScale_);
    // Converts layout units to whole pixels by rounding down: at scale 1.5, L(4.8) is 7.
    const auto L = [this](double n) { return std::floor(n * s_); };

    // Acceleration values under their captions.
    for (std::size_t i = 0; i < 3; ++i) {
        p.setFont(f15);
        p.setPen(kAxisColours[i]);
        p.drawText(ToQ(l.axisCaption[i]), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                   Utf8(UiTextInRow(uiRow_, AxisCaptionText(static_cast<int>(i)))));
        const std::string value = FormatAcceleration(values_.acceleration[i]);
        // An empty formatted value means no reading, so the axis' own dash picture, scaled by
        // 15/13, takes the shape of the acceleration text.
        if (value.empty())
            DrawPlaceholder(p, kDashAxis[i], 15.0 / 13.0, ToQ(l.axisValue[i]), "-0.00G",
                            Qt::AlignRight, 0);
        else
            p.drawText(ToQ(l.axisValue[i]), Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip,
                       Utf8(value));
    }

    p.setPen(Qt::white);
    p.setFont(f15);
    p.drawText(ToQ(l.speedCaption), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
               Utf8(values_.speedText));

    const std::string date = FormatPanelDate(values_);
    // With no date, dashes in the shape of the date and time are drawn, moved left by 0.8 units.
    if (date.empty())
        DrawPlaceholder(p, kDashDate, 1.0, ToQ(l.date), "0000/00/00 00:00:00", Qt::AlignLeft,
                        L(0.8));
    else
        p.drawText(ToQ(l.date), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, Utf8(date));

    // Vehicle speed.
    const SpeedItem speed = FormatSpeed(values_);
    const QRectF sb = ToQ(l.speed);
    // The value is right-aligned in a box shortened by 42 units, which leaves room on the right
    // for the unit.
    if (!speed.value.empty())
        p.drawText(sb.adjusted(0, 0, -L(42), 0), Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip,
                   Utf8(speed.value));
    if (speed.unit) {
        p.setFont(f12);
        // The km/h unit sits 4.8 units lower in the smaller font, at the box's right edge.
        p.drawText(sb.translated(0, L(4.8)), Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip,
                   QStringLiteral("km/h"));
    }
    if (speed.off) {
        p.setFont(f10);
        // OFF sits 6 units lower and 30 units in from the box's right edge.
        p.drawText(sb.translated(0, L(6)).adjusted(0, 0, -L(30), 0),
                   Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, QStringLiteral("OFF"));
    }
    // A missing speed is drawn as its dash picture at 1.2 times the layout scale, 22.8 units into
    // the box.
    if (speed.dash)
        p.drawImage(QPointF(sb.x() + L(22.8), sb.y()), Picture(kDashSpeed, s_ * 1.2, true));

    // Supply voltage (KV21 parking recordings on a card with the trace file).
    if (const auto volts = FormatVoltage(values_, kv20_)) {
        // With no optional value there is no voltage item at all. An empty string means the
        // voltage is missing and its dash picture is drawn; in both cases the V unit is drawn 18
        // units to the right of the value box.
        p.setFont(f15);
        const QRectF vb = ToQ(l.voltage);
        if (volts->empty())
            p.drawImage(QPointF(vb.x() + L(19), vb.y()), Picture(kDashVoltage, s_, true));
        else
            p.drawText(vb, Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, Utf8(*volts));
        const QRectF unitBox = vb.translated(L(18), 0);
        p.drawText(unitBox, Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip, QStringLiteral("V"));
    }

    // Status pictures.
    if (const int res = ResolutionPicture(values_.resolutionCode))
        p.drawImage(QPointF(l.resolutionX, l.resolutionY), Picture(res, s_, false));
    // Centres a picture in a 60-unit cell by its own width: with an own width of 40 at scale 1.5,
    // the picture starts floor(30)/2 = 15 pixels in.
    const auto icon = [&](int number, const PanelBox& cell) {
        const QImage img = Picture(number, s_, false);
        const QSize own = CResourceImage::OwnSize(number);
        p.drawImage(QPointF(cell.x + std::floor((60 - own.width()) * s_) / 2, cell.y), img);
    };
    // The sound picture is drawn on every paint.
    icon(SoundPicture(values_.soundCode, kv20_), l.soundCell);
    // A GPS picture takes precedence; with none, OFF is written only when GpsOff holds.
    if (const int gps = GpsPicture(values_)) {
        icon(gps, l.gpsCell);
    } else if (GpsOff(values_)) {
        p.setFont(f10);
        p.drawText(ToQ(l.gpsOff), Qt::AlignRight | Qt::AlignTop | Qt::TextDontClip,
                   QStringLiteral("OFF"));
    }
}

void CInfoDlg::paintEvent(QPaintEvent*) {
    // The panel is rebuilt on every paint, so the buffer matches the current size and values.
    Render();
    QPainter p(this);
    p.drawImage(0, 0, buffer_);
}

}  // namespace quillar::views::ui
