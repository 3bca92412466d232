#pragma once
// When each sample a microphone hands over was heard, by the samples' own count rather
// than by the size of a delivery. A sound server may hand over a few milliseconds at a
// time, or seconds at once (a device that renders ahead, a server that stood still and
// hands over its backlog): a sample's time is where its position in the stream puts it,
// on a line laid through the stream's first delivery (its first sample heard as it came).
//
// The line is laid again when the stream starts over on another device (moved, resumed
// after a suspend): the next delivery's first sample is then taken as heard as it came.
// It also follows a device whose clock runs apart from ours: when every delivery of a
// window came late (or every one early), the line moves by the least of them. A backlog
// after a stall does not move it (its last samples are current), nor do the large blocks
// of a device that delivers ahead (each block's first samples come on time).
//
// Times are microseconds on the caller's monotonic clock; one thread uses it.
#include <QtGlobal>

class CaptureClock
{
public:
    // `rate`: frames (samples of every channel) per second.
    explicit CaptureClock(int rate) : m_rate(rate) {}

    // A delivery of `frames` frames arriving at `nowUs`: the time of its first frame.
    qint64 deliver(qint64 frames, qint64 nowUs);
    // The stream starts over on another device: the next delivery lays the line again.
    void restart() { m_anchored = false; }
    // The time of the frame at `position` (frames since the stream began).
    qint64 timeOf(qint64 position) const { return m_anchorUs + position * 1'000'000 / m_rate; }
    // The position of the frame heard at `timeUs`.
    qint64 positionAt(qint64 timeUs) const { return (timeUs - m_anchorUs) * m_rate / 1'000'000; }
    // Frames delivered so far: the next delivery's first position.
    qint64 position() const { return m_position; }
    bool anchored() const { return m_anchored; }

    // How long a window of deliveries is weighed before the line moves: longer than the
    // period of a device that delivers in blocks (two seconds), so that every window holds
    // the first samples of a block, which come on time.
    static constexpr qint64 kWindowUs = 2'500'000;

private:
    int m_rate;
    bool m_anchored = false;
    qint64 m_anchorUs = 0; // the time of position 0
    qint64 m_position = 0;
    qint64 m_windowStartUs = 0;
    bool m_windowEmpty = true;
    qint64 m_leastLateUs = 0; // of the window's deliveries' first frames (negative: early)
    qint64 m_mostLateUs = 0;
};
