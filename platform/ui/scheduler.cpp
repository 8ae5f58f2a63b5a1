/*
 * Implements both schedulers: QtScheduler gives each id its own QTimer and nests event loops for
 * modal runs and waits, while ManualScheduler keeps due times on a virtual millisecond clock and
 * calls the ticks itself as the clock moves. Ids count up from 1 in each scheduler and are never
 * reused. A tick may stop its own timer, so QtScheduler deletes QTimers later and ManualScheduler
 * calls a copy of the tick's shared pointer.
 */
#include "platform/ui/scheduler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>

namespace nvc::ui {
namespace {

void ShowModal(QWidget& window) {
    window.setWindowModality(Qt::ApplicationModal);
    window.show();
}

// Ends a nested event loop when the watched window closes or hides.
class CloseWatcher final : public QObject {
  public:
    explicit CloseWatcher(QEventLoop& loop) : loop_(loop) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter only watches: returning the base result lets the window still get its Hide or
        // Close.
        if (event->type() == QEvent::Hide || event->type() == QEvent::Close) loop_.quit();
        return QObject::eventFilter(watched, event);
    }

  private:
    QEventLoop& loop_;
};

}  // namespace

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler() {
    // The timers have no parent, so the ones never stopped are deleted here; stopped ones were
    // erased from the map already.
    for (auto& [id, entry] : timers_) delete entry.timer;
}

TimerId QtScheduler::StartRepeating(std::int32_t intervalMs, std::function<void()> tick) {
    auto* timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(intervalMs);
    // The timer is the connection's context, so the lambda goes away with its timer.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, intervalMs, tick = std::move(tick)] {
        // The first tick after a Resume comes early, on the cadence; the rest keep the interval.
        if (timer->interval() != intervalMs) timer->setInterval(intervalMs);
        tick();
    });
    timer->start();
    const TimerId id = next_++;
    timers_.emplace(id, Entry{timer, intervalMs, std::chrono::steady_clock::now()});
    return id;
}

void QtScheduler::Stop(TimerId id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second.timer->stop();
    it->second.timer->deleteLater();  // the timer may be stopping itself from its own tick
    timers_.erase(it);
}

void QtScheduler::Suspend(TimerId id) {
    const auto it = timers_.find(id);
    if (it != timers_.end()) it->second.timer->stop();
}

void QtScheduler::Resume(TimerId id) {
    const auto it = timers_.find(id);
    if (it == timers_.end() || it->second.timer->isActive()) return;
    const Entry& entry = it->second;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - entry.started)
                             .count();
    // With a 100 ms interval resumed 250 ms after the start, 250 % 100 = 50, so the next tick
    // comes in 50 ms, at 300, on the cadence; the tick then puts 100 back. At an exact multiple
    // the remainder is 0 and a full interval is waited.
    entry.timer->setInterval(entry.interval - static_cast<std::int32_t>(elapsed % entry.interval));
    entry.timer->start();
}

void QtScheduler::DoEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtScheduler::RunModal(QWidget& window) {
    QEventLoop loop;
    CloseWatcher watcher(loop);
    window.installEventFilter(&watcher);
    ShowModal(window);
    // A window that show left hidden would send no Hide or Close to end the loop, so the loop is
    // entered only when it is visible.
    if (window.isVisible()) loop.exec(QEventLoop::DialogExec);
    window.removeEventFilter(&watcher);
}

void QtScheduler::Wait(std::int32_t ms) {
    QEventLoop loop;
    // A negative wait is treated as 0 ms.
    QTimer::singleShot(std::max(ms, 0), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

void ManualScheduler::Advance(std::int64_t ms) {
    const std::int64_t until = now_ + ms;
    // Each call moves now_ to the due time of the tick it runs, so ticks see the clock at their
    // own moment.
    while (RunNextDue(until)) {
    }
    // A tick may itself advance time (a pause that keeps the timers running) past `until`;
    // virtual time never goes back.
    now_ = std::max(now_, until);
}

TimerId ManualScheduler::StartRepeating(std::int32_t intervalMs, std::function<void()> tick) {
    const TimerId id = next_++;
    timers_.emplace(id, Entry{intervalMs, now_ + intervalMs,
                              std::make_shared<std::function<void()>>(std::move(tick))});
    return id;
}

void ManualScheduler::Stop(TimerId id) {
    timers_.erase(id);
}

void ManualScheduler::Suspend(TimerId id) {
    if (const auto it = timers_.find(id); it != timers_.end()) it->second.suspended = true;
}

void ManualScheduler::Resume(TimerId id) {
    if (const auto it = timers_.find(id); it != timers_.end()) it->second.suspended = false;
}

void ManualScheduler::DoEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ManualScheduler::RunModal(QWidget& window) {
    ShowModal(window);
    const std::int64_t limit = now_ + kModalLimitMs;
    for (;;) {
        DoEvents();
        if (!window.isVisible()) return;
        const auto due = NextDue();
        // Suspended timers count here too, so their skipped ticks still move the clock towards the
        // limit.
        if (!due || *due > limit) return;
        RunNextDue(*due);
    }
}

void ManualScheduler::Wait(std::int32_t ms) {
    Advance(ms);
}

std::optional<std::int64_t> ManualScheduler::NextDue() const {
    std::optional<std::int64_t> best;
    for (const auto& [id, e] : timers_) {
        if (!best || e.due < *best) best = e.due;
    }
    return best;
}

bool ManualScheduler::RunNextDue(std::int64_t until) {
    auto chosen = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        // The strict comparison keeps the first of equal due times, and the map runs in id order:
        // two timers due at 100 with ids 1 and 2 run 1 first.
        if (it->second.due <= until &&
            (chosen == timers_.end() || it->second.due < chosen->second.due)) {
            chosen = it;
        }
    }
    if (chosen == timers_.end()) return false;
    now_ = chosen->second.due;
    // The due time moves on before the tick runs, also for a suspended timer, so the cadence holds
    // and a tick that advances the clock does not find itself due again.
    chosen->second.due += chosen->second.interval;
    if (chosen->second.suspended) return true;
    const auto tick = chosen->second.tick;  // stays alive if the tick stops its own timer
    (*tick)();
    return true;
}

}  // namespace nvc::ui
