#pragma once
// Every message number the windows post to each other, each defined here once. The numbers are
// the ones the windows have always used; wParam and lParam are described with each.
//
// The engines' notifications are the playback core's (PlayerEvents.h) and are only named here
// as the windows receive them; the recording flow's own message (flow::kMsgTelemetryLoaded) is
// defined beside the flow, which posts it without a window.
#include "playcore/PlayerEvents.h"

namespace quillar::ui {

// Controls and dialogs. The sliders: wParam the slider's identifier, lParam its value. The
// movie window frames: lParam the frame (kMsgFrameReleased: lParam 2).
inline constexpr int kMsgWaitDone = 0x401;          // wait dialog: the job ended
inline constexpr int kMsgFrameReleased = 0x8009;    // movie window frame: left button released
inline constexpr int kMsgSliderMove = 0x8065;       // slider moved while pressed
inline constexpr int kMsgSliderPress = 0x8066;      // slider pressed
inline constexpr int kMsgSliderRelease = 0x8067;    // slider released
inline constexpr int kMsgDeferredStartup = 0x8518;  // main window: finish start-up
inline constexpr int kMsgRepeatPress = 0x8579;      // hold-to-repeat button pressed; lParam command
inline constexpr int kMsgRepeatRelease = 0x857A;    // hold-to-repeat button released
inline constexpr int kMsgListClick = 0x86A5;        // skinned list clicked
inline constexpr int kMsgFramePainted = 0x876E;     // movie window frame painted
inline constexpr int kMsgWindowPositions = 0x876F;  // reset the docked windows' positions
inline constexpr int kMsgFrameSized = 0x8770;       // movie window frame resized while visible
inline constexpr int kMsgWorkAreaChanged = 0x8903;  // work area or monitor changed; wParam 1

// The map, the acceleration graph and the information panel to the main window.
inline constexpr int kMsgMapEventClicked = 0x812E;  // an event marker of the map; lParam its frame
inline constexpr int kMsgGraphPrevEvent = 0x8191;   // jump to the previous shown event
inline constexpr int kMsgGraphNextEvent = 0x8192;   // jump to the next shown event
inline constexpr int kMsgAxisToggled = 0x82BD;      // wParam axis 0-2 switched, lParam shown

// The settings window to its owner: wParam 0-5 an event-mark check box and lParam its new state,
// wParam 6-8 the operating mode asked for.
inline constexpr int kMsgSettingChanged = 0x81F5;

// The file manager: the long jobs' worker to the main window (progress: wParam done, lParam
// total), and the source watcher to the file manager's owner.
inline constexpr int kMsgJobProgress = 0x8008;
inline constexpr int kMsgJobEnded = 0x8516;
inline constexpr int kMsgDeleteDone = 0x8517;
inline constexpr int kMsgSourceRemoved = 0x84B1;

// The conversion window to itself: redraw the mask buttons' states.
inline constexpr int kMsgRefreshMaskButtons = 0x8641;

// The update check to the update window: a text to show.
inline constexpr int kMsgUpdateInfo = 0x87D1;

// Engine notifications as the main window receives them (wParam engine, lParam open attempt).
inline constexpr int kMsgStreamEnded = kMsgPlayerEnded;
inline constexpr int kMsgStreamReady = kMsgPlayerReady;
inline constexpr int kMsgStreamFailed = kMsgPlayerFailed;
// An engine's graph event, handed on by a movie surface: wParam the event code.
inline constexpr int kMsgEngineEvent = kMsgEngineGraphEvent;

}  // namespace quillar::ui
