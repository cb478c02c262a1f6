/*
 * Coalesces progress callbacks: notes overwrite one another, and Tick draws the latest at most
 * once per interval before it handles pending events.
 */
#include "app/window/paced_updates.h"

namespace kx::app {

// The next time is counted from now, so a late call causes no burst: due at 100 ms and called at
// 150, the next is 190.
bool PaceClock::Due() {
    const Clock::time_point now = Clock::now();
    if (now < next_) return false;
    next_ = now + interval_;
    return true;
}

void PacedProgress::Start() {
    activity_.clear();
    percent_ = -1;
    activityChanged_ = percentChanged_ = false;
    clock_.Restart();
}

void PacedProgress::NoteActivity(std::string_view text) {
    if (text == activity_) return;
    activity_.assign(text);
    activityChanged_ = true;
}

void PacedProgress::NotePercent(int percent) {
    if (percent == percent_) return;
    percent_ = percent;
    percentChanged_ = true;
}

void PacedProgress::Tick() {
    if (!clock_.Due()) return;
    Flush();
    if (display_.pump) display_.pump();
}

void PacedProgress::Flush() {
    if (activityChanged_ && display_.showActivity) display_.showActivity(activity_);
    if (percentChanged_ && display_.showPercent) display_.showPercent(percent_);
    activityChanged_ = percentChanged_ = false;
}

}  // namespace kx::app
