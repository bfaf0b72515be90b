// SPDX-License-Identifier: LGPL-2.1-or-later
#include "window_player.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "audio_output.h"
#include "av_timing.h"
#include "master_clock.h"
#include "picture_schedule.h"
#include "picture_view.h"
#include "play_error.h"
#include "sample_reader.h"
#include "sdl_handles.h"
#include "source.h"
#include "subtitle_window.h"
#include "window_fullscreen.h"
#include "window_input.h"
#include "window_script.h"
#include "window_text.h"

namespace {

// Plays a source in an SDL window, with a SampleReader reading ahead on its own thread. The
// constructor opens source, sound, clock, window and reader in that order, since the later ones
// use the earlier. Run then repeats one turn: start the clock once the reader is ready, show a due
// picture, refresh subtitle and title, run the script, sleep until an event or the next picture.
// Keys and script keys both end in Do. A seek moves clock, reader and schedule to a new place and
// returns the loop to prerolling.
constexpr int64_t kTicksPerMs = 10000;
// A seek closer than this to the end would find nothing left to play.
constexpr int64_t kSeekEndMargin = 5000000;  // 0.5 s
constexpr int kNoVideoWidth = 640;
constexpr int kNoVideoHeight = 360;

// Members go in reverse order of declaration, so a member may use those declared above it for its
// whole life. The script's interface is a private base: only code in this class can hand the
// player to the ScriptRunner.
class WindowPlayer : private ScriptTarget {
public:
    explicit WindowPlayer(const Options& options);
    // The picture on screen goes back first: the reader may have to delete
    // the decoder to stop (a quit during a network stall).
    ~WindowPlayer() {
        // Spelled out because the order of the members alone would destroy the reader before the
        // picture.
        picture_.reset();
        reader_.reset();
    }
    WindowPlayer(const WindowPlayer&) = delete;
    WindowPlayer& operator=(const WindowPlayer&) = delete;
    void Run();

private:
    // Throws when there is no display; the display for messages.
    static std::string ChooseVideoDriver();
    void OpenSound();
    void OpenWindow();

    void Do(const PlayerAction& action);
    void TogglePause();
    void SeekBy(int64_t delta);

    void TryStartClock(const ReaderState& state, int64_t now);
    // Uploads, draws and presents a picture the schedule says is due.
    void Show(SamplePtr picture);
    void UpdateSubtitle(int64_t now);
    void UpdateTitle(int64_t now);
    bool Finished(const ReaderState& state, int64_t now);
    void Render(const std::string& shot_path = "");
    void WriteShot(const std::string& path, int width, int height);

    // What the script drives.
    bool prerolling() override { return prerolling_; }
    int64_t DisplayPosition(int64_t now) override;
    bool picture_shown() override { return !picture_ || schedule_.shown_at_place(); }
    bool quitting() override { return quit_; }
    void PressKey(const std::string& name) override { Do(ScriptKeyAction(name)); }
    void RequestSize(int width, int height) override;
    bool DrawsAt(int width, int height) override;
    void SaveShot(const std::string& path) override { Render(path); }
    void PrintStatus(int64_t now) override;
    void PrintNotices();
    void WriteLog();

    // A reference, so the caller's options must outlive the player.
    const Options& options_;
    // Must stay above video_system_: filling it runs ChooseVideoDriver, which sets SDL's driver
    // hint, and that has to happen before SDL's video starts.
    std::string display_;
    SdlSubsystem video_system_;
    // Made before the decoder, so it outlives every post the decoder makes.
    SubtitleWindow subtitle_window_;
    Source source_;
    // The only picture is a cover beside the sound: the position is the sound's.
    bool cover_only_ = false;
    int64_t duration_ = 0;

    std::unique_ptr<AudioOutput> audio_;  // null: no sound device, or no sound
    std::unique_ptr<MasterClock> clock_;  // chosen once, after the sound device

    SdlWindowPtr window_;
    SdlRendererPtr renderer_;
    std::optional<PictureView> picture_;  // with video only
    // Reads options_, which is declared earlier and so is already bound here.
    PictureSchedule schedule_{!options_.window_log.empty()};
    WindowText text_;
    Uint32 wake_event_ = 0;

    // Playback state of the window thread.
    bool prerolling_ = true;  // the clock waits for the first samples
    bool paused_ = false;
    bool quit_ = false;
    bool need_render_ = true;
    int64_t pending_position_ = 0;  // where the current generation starts

    WindowFullscreen fullscreen_;

    ScriptRunner script_;

    // Last: its thread stops before anything it uses goes.
    std::unique_ptr<SampleReader> reader_;
};

// A throw from the body skips the destructor's own body, but the members built so far are still
// destroyed, last one first.
WindowPlayer::WindowPlayer(const Options& options)
    : options_(options),
      display_(ChooseVideoDriver()),
      video_system_(SDL_INIT_VIDEO),
      text_(options.source),
      script_(options.window_script) {
    if (!video_system_.ok()) {
        throw PlayError(kExitBadArgument,
                        "--window: cannot open a window " + display_ + ": " + SDL_GetError());
    }
    if (int32_t status = InitFFMPEG(); status != 0) {
        throw PlayError(kExitOpenFailed, "InitFFMPEG failed: " + StatusText(status));
    }
    source_ = OpenSourceForWindow(options);
    // ConfigureSource records the --seek, and refuses one past the end.
    ConfigureSource(options, source_);
    source_.decoder->EnableSubtitle(1, subtitle_window_.handle());
    source_.decoder->GetDuration(&duration_);
    if (const StreamInfo* video = source_.video()) {
        picture_.emplace(options, source_, *video);
    }
    // A cover without sound is not counted here, because then there is no sound to take the
    // position from.
    cover_only_ = source_.audio() != nullptr && IsCoverOnly(source_);
    OpenSound();
    clock_ = ChooseMasterClock(audio_.get());
    // Has to come before the reader is made: it registers the event type that the reader's wake-up
    // call sends.
    OpenWindow();

    std::optional<int64_t> seek;
    // A seek to 0 is the same as none. Otherwise the seconds become 100-ns counts: 1.5 gives
    // 15000000, which the title also shows until the first picture or sound is there.
    if (options.seek_seconds && *options.seek_seconds > 0) {
        seek = std::llround(*options.seek_seconds * kTicksPerSecond);
        pending_position_ = *seek;
    }
    // The callback captures this copy and not the player, so it reads no member when the reader
    // calls it. SDL_PushEvent may be called from any thread.
    Uint32 wake_event = wake_event_;
    reader_ = std::make_unique<SampleReader>(
        options, source_, &subtitle_window_, audio_.get(),
        [wake_event] {
            // The event only ends the wait in Run. EventAction does not know its type and gives
            // kNone.
            SDL_Event event{};
            event.type = wake_event;
            SDL_PushEvent(&event);
        },
        seek);
}

std::string WindowPlayer::ChooseVideoDriver() {
    // Left to itself SDL falls back to drawing off screen, where nobody sees
    // the window: only the display the session names will do, unless the
    // user chose a driver.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen != nullptr && *chosen != '\0') {
        return std::string("with SDL_VIDEODRIVER=") + chosen;
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool x11 = display != nullptr && *display != '\0';
    bool way = wayland != nullptr && *wayland != '\0';
    // Checked before SDL starts, so that the message can name the cause.
    if (!x11 && !way) {
        throw PlayError(kExitBadArgument,
                        "--window: no display to open a window on (DISPLAY is not set)");
    }
    // With both displays set, SDL tries Wayland first and X11 after it; with one set, only that
    // one.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, way && x11 ? "wayland,x11" : way ? "wayland" : "x11");
    return std::string("on display ") + (way ? wayland : display);
}

// Leaves audio_ null both for a source without sound and for a device that does not open. Only the
// second prints a message, and neither stops playback.
void WindowPlayer::OpenSound() {
    const StreamInfo* info = source_.audio();
    if (info == nullptr) {
        return;
    }
    std::string error;
    audio_ = AudioOutput::Open({OutputChannels(options_, *info), info->nSampleRate}, &error);
    if (!audio_) {
        std::fprintf(
            stderr,
            "medlox-play: no sound device (%s); playing without sound on the system clock\n",
            error.c_str());
    }
}

// Makes the window, then its renderer, then what needs the renderer. Each failure throws a
// PlayError that carries SDL's own message.
void WindowPlayer::OpenWindow() {
    int width = picture_ ? picture_->shown_width() : kNoVideoWidth;
    int height = picture_ ? picture_->shown_height() : kNoVideoHeight;
    // A picture larger than the screen starts smaller, in its own shape.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && (width > usable.w || height > usable.h)) {
        // One side too long is enough: a 1000x2000 picture on a usable area of 1920x1000 starts at
        // 500x1000. If SDL cannot tell the usable area, the picture's own size stays.
        PictureRect fit = FitPicture(width, height, usable.w, usable.h);
        width = fit.w;
        height = fit.h;
    }
    window_.reset(SDL_CreateWindow(text_.source_name().c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_RESIZABLE));
    if (!window_) {
        throw PlayError(kExitBadArgument,
                        std::string("--window: cannot open a window: ") + SDL_GetError());
    }
    // -1 takes the first driver that fits, and without flags SDL is not asked to wait for the
    // vertical sync; the schedule decides when to present.
    renderer_.reset(SDL_CreateRenderer(window_.get(), -1, 0));
    if (!renderer_) {
        throw PlayError(kExitUnexpected,
                        std::string("--window: no renderer for the window: ") + SDL_GetError());
    }
    if (picture_) {
        picture_->WarmUp(renderer_.get(), schedule_);
    }
    int32_t subtitle_streams = 0;
    source_.decoder->GetSubtitleCount(&subtitle_streams);
    if (subtitle_streams > 0) {
        text_.MakeOverlay();
    }
    wake_event_ = SDL_RegisterEvents(1);
    if (wake_event_ == static_cast<Uint32>(-1)) {
        throw PlayError(kExitUnexpected, "--window: SDL has no event type left");
    }
}

// Returns when the user or the script quits or the source has played out, and throws when the
// reader reports a failure. The steps of a turn depend on their order: the clock may start before
// pictures are checked, and the subtitle is set before the drawing that shows it.
void WindowPlayer::Run() {
    while (!quit_) {
        SDL_Event event;
        int64_t now = SteadyTicks();
        // A snapshot for the start of the turn. The check at the turn's end asks again, since a
        // script key may have started a seek in between.
        ReaderState state = reader_->State();
        if (prerolling_) {
            TryStartClock(state, now);
        }
        // Calls Show for a due picture and returns how long the loop may sleep, in 100-ns counts.
        int64_t wait = schedule_.ShowDue(*reader_, *clock_, prerolling_, paused_, now,
                                         [this](SamplePtr picture) { Show(std::move(picture)); });
        UpdateSubtitle(now);
        // Show has already rendered and cleared the flag, so this draws only for other changes,
        // such as a new subtitle or a resize.
        if (need_render_) {
            Render();
        }
        UpdateTitle(now);
        // Comes after this turn's drawing, so the new size is drawn on the next turn.
        if (fullscreen_.FillScreenUnlessFullscreen(window_.get(), now)) {
            need_render_ = true;
        }
        PrintNotices();
        // Runs after the pictures of this turn, so a shot or a status line sees the newest one.
        script_.Run(*this, now);
        if (quit_ || Finished(reader_->State(), SteadyTicks())) {
            break;
        }
        // Woken by input, by the reader, or when the next picture is due.
        int wait_ms = static_cast<int>(std::clamp<int64_t>(wait, 0, PictureSchedule::kIdleWait) /
                                       kTicksPerMs);
        // The wait is cut to whole milliseconds, so 125000 counts become 12 ms and the loop wakes
        // a little early, not late. The idle limit brings it round even without events, which the
        // title and the script's timed steps need.
        if (SDL_WaitEventTimeout(&event, wait_ms) == 1) {
            Do(EventAction(event));
            // Empties the queue before the next turn, so a burst of resize events costs one
            // drawing.
            while (SDL_PollEvent(&event) == 1) {
                Do(EventAction(event));
            }
        }
    }
    // Picks up what the reader reported after the last turn's call.
    PrintNotices();
    WriteLog();
    std::printf("window: %lld pictures shown, %lld dropped\n",
                static_cast<long long>(schedule_.pictures_shown()),
                static_cast<long long>(schedule_.pictures_dropped()));
    std::fflush(stdout);
    // Looked at only after the log and the counts are out, so a failed decode still leaves both.
    std::string failure = reader_->State().failure;
    if (!failure.empty()) {
        throw PlayError(kExitDecodeFailed, failure);
    }
    // Quitting may leave script steps undone; a source that ends before them is an error.
    if (!quit_) {
        script_.CheckAllDone();
    }
}

// The one place where input takes effect, for keys, window events and script keys alike. Changes
// to the view only set need_render_, and the next turn draws them together.
void WindowPlayer::Do(const PlayerAction& action) {
    switch (action.kind) {
        case PlayerAction::kTogglePause:
            TogglePause();
            break;
        case PlayerAction::kSeekBy:
            SeekBy(action.seek_by);
            break;
        case PlayerAction::kNextAudioTrack:
            reader_->NextAudioTrack();
            break;
        case PlayerAction::kToggleSubtitles:
            text_.ToggleSubtitles();
            need_render_ = true;
            break;
        case PlayerAction::kToggleFullscreen:
            fullscreen_.Toggle(window_.get(), SteadyTicks());
            need_render_ = true;
            break;
        case PlayerAction::kQuit:
            quit_ = true;
            break;
        case PlayerAction::kRedraw:
            need_render_ = true;
            break;
        case PlayerAction::kNone:
            break;
    }
}

void WindowPlayer::TogglePause() {
    paused_ = !paused_;
    // The clock is told the time of the change; the schedule gets paused_ with its next ShowDue.
    clock_->SetPaused(paused_, SteadyTicks());
}

// Counts from the position on display and stops at 0: 10 s back from 4 s goes to the start.
// Several seeks in a row add up, because the display position is the pending target until the new
// place shows: two steps of 10 s from 20 s lead to 40 s.
void WindowPlayer::SeekBy(int64_t delta) {
    int64_t target = std::max<int64_t>(0, DisplayPosition(SteadyTicks()) + delta);
    // In a source of 100 s the last target allowed is 99.5 s, so 10 s on from 95 s is refused and
    // playback goes on where it was. A duration of 0 or less turns the check off.
    if (duration_ > 0 && target > duration_ - kSeekEndMargin) {
        std::printf("seek to %.3f s: past the end of the source (%.3f s long)\n", Seconds(target),
                    Seconds(duration_));
        std::fflush(stdout);
        return;
    }
    // The sound takes the new generation first, so that none of its PCM is
    // refused as old.
    clock_->Restart(reader_->generation() + 1);
    reader_->Seek(target);
    pending_position_ = target;
    // Stops the title and the script from reading the clock until TryStartClock has set it to the
    // new place.
    prerolling_ = true;
    schedule_.NewPlace();
}

// With moving pictures this is the position of the picture on screen, otherwise that of the clock.
// Until either belongs to the current place, it is the position asked for.
int64_t WindowPlayer::DisplayPosition(int64_t now) {
    if (picture_ && !cover_only_) {
        return schedule_.shown_at_place() ? schedule_.shown_position() : pending_position_;
    }
    return !prerolling_ && clock_->started() ? clock_->Now(now) : pending_position_;
}

// Called on each turn while prerolling, and returns without effect until the reader is ready. The
// end of the source counts as ready too, since a short rest may never fill the read-ahead.
void WindowPlayer::TryStartClock(const ReaderState& state, int64_t now) {
    // Once the reader has read ahead, so that its first burst of decoding
    // does not slow down the first pictures.
    if (!(state.phase_ready && state.full) && !state.ended) {
        return;
    }
    // From the earlier of the first picture and the first sound.
    std::optional<int64_t> start = state.first_picture;
    // Empty when the clock has no sound waiting; then the first picture alone decides.
    if (std::optional<int64_t> sound = clock_->next_sound_position()) {
        start = start ? std::min(*start, *sound) : *sound;
    }
    // Early by the time a picture takes to the screen, so that the first
    // one is there at its time too.
    int64_t position =
        start.value_or(pending_position_) - (state.first_picture ? schedule_.present_time() : 0);
    // With the first picture at 100000000, the first sound at 99800000 and a present time of
    // 50000, the clock starts at 99750000. With neither picture nor sound it starts at the pending
    // position.
    clock_->Start(position, now);
    prerolling_ = false;
}

// Renders at once and does not wait for need_render_, because the schedule calls this at the
// moment the picture is due.
void WindowPlayer::Show(SamplePtr picture) {
    picture_->Show(std::move(picture));
    Render();
}

// Follows the running clock and not the picture shown, so a text can change between two pictures
// or over a still cover. With subtitles off the text stays empty, which takes the old one off the
// screen.
void WindowPlayer::UpdateSubtitle(int64_t now) {
    std::string text;
    if (text_.subtitles_on()) {
        int64_t position =
            !prerolling_ && clock_->started() ? clock_->Now(now) : DisplayPosition(now);
        text = reader_->SubtitleTextAt(position);
    }
    if (text_.SetSubtitle(text)) {
        need_render_ = true;
    }
}

void WindowPlayer::UpdateTitle(int64_t now) {
    text_.UpdateTitle(window_.get(), DisplayPosition(now), duration_, paused_);
}

// Reading to the end is not enough: the queued pictures must be gone and the clock must have
// passed the end of the last one shown. With no picture shown at this place the end is 0 and the
// clock alone decides.
bool WindowPlayer::Finished(const ReaderState& state, int64_t now) {
    if (!state.ended || prerolling_ || state.pictures > 0) {
        return false;
    }
    return clock_->PlayedTo(schedule_.shown_at_place() ? schedule_.shown_end() : 0, now);
}

// Draws the whole window anew each time, since SDL does not keep the back buffer's content after a
// present. Without a picture the subtitle gets the full window as its area.
void WindowPlayer::Render(const std::string& shot_path) {
    SDL_Renderer* renderer = renderer_.get();
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    int out_w = 0;
    int out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    PictureRect area =
        picture_ ? picture_->Draw(renderer, out_w, out_h) : PictureRect{0, 0, out_w, out_h};
    text_.DrawSubtitle(renderer, area);
    if (!shot_path.empty()) {
        // Must come before the present, after which the pixels can no longer be read back
        // reliably.
        WriteShot(shot_path, out_w, out_h);
    }
    SDL_RenderPresent(renderer);
    need_render_ = false;
}

// Reads the pixels straight into the surface, using its pitch because rows may be padded. Any
// failure throws and so ends playback.
void WindowPlayer::WriteShot(const std::string& path, int width, int height) {
    SdlSurfacePtr surface(
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_BGR24));
    if (!surface || SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_BGR24,
                                         surface->pixels, surface->pitch) != 0) {
        throw PlayError(kExitUnexpected,
                        std::string("--window-script: cannot read the window: ") + SDL_GetError());
    }
    if (SDL_SaveBMP(surface.get(), path.c_str()) != 0) {
        throw PlayError(kExitOutputFailed,
                        "--window-script: cannot write " + path + ": " + SDL_GetError());
    }
}

void WindowPlayer::RequestSize(int width, int height) {
    SDL_SetWindowSize(window_.get(), width, height);
}

// A resize takes effect some time after the request, so the script asks this on each turn.
// Reaching the size also asks for a redraw; not reaching it leaves an earlier request standing.
bool WindowPlayer::DrawsAt(int width, int height) {
    int out_w = 0;
    int out_h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &out_w, &out_h);
    bool done = out_w == width && out_h == height;
    need_render_ = need_render_ || done;
    return done;
}

void WindowPlayer::PrintStatus(int64_t now) {
    // The two zeros are width and height, which the renderer fills in below.
    WindowStatus status{DisplayPosition(now),
                        paused_,
                        reader_->audio_track(),
                        schedule_.pictures_shown(),
                        schedule_.pictures_dropped(),
                        0,
                        0,
                        fullscreen_.on()};
    SDL_GetRendererOutputSize(renderer_.get(), &status.width, &status.height);
    text_.PrintStatus(window_.get(), status);
}

void WindowPlayer::PrintNotices() {
    // The reader collects its notices, and they are printed here on the window's thread: problems
    // to stderr, the rest to stdout, flushed so that a pipe gets them at once.
    for (const ReaderNotice& notice : reader_->TakeNotices()) {
        if (notice.problem) {
            std::fprintf(stderr, "medlox-play: %s\n", notice.text.c_str());
        } else {
            std::printf("%s\n", notice.text.c_str());
            std::fflush(stdout);
        }
    }
}

void WindowPlayer::WriteLog() {
    if (!options_.window_log.empty()) {
        schedule_.WriteLog(options_.window_log);
    }
}

}  // namespace

// The player is a local, so reader, window and sound are closed on a normal end and also when Run
// throws.
void PlayInWindow(const Options& options) {
    WindowPlayer player(options);
    player.Run();
}
