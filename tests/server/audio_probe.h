#pragma once
// What a voice engine played, as the voice tests and the call benchmark look at it:
// a thread-safe recorder of 48 kHz mono 16-bit PCM and a Goertzel tone detector.
#include <QByteArray>
#include <QVector>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

class PcmRecorder
{
public:
    static constexpr int kRate = 48000;

    // Keeps the last `keepSeconds` (at most twice that before trimming); the room is taken
    // at once, so recording does not grow the process over a long call.
    explicit PcmRecorder(int keepSeconds = 30) : m_keepBytes(qsizetype(kRate) * 2 * keepSeconds)
    {
        m_samples.reserve(2 * m_keepBytes + kRate);
    }

    // Called on the engine's streaming thread.
    void append(const QByteArray &pcm)
    {
        std::lock_guard lock(m_mutex);
        m_samples.append(pcm);
        m_total += pcm.size() / 2;
        if (m_samples.size() > 2 * m_keepBytes)
            m_samples.remove(0, m_samples.size() - m_keepBytes);
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_samples.clear();
        m_total = 0;
    }
    // Samples heard since the last clear.
    qsizetype sampleCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_total;
    }
    // The last `ms` milliseconds (fewer when not that much came).
    QVector<qint16> last(int ms) const
    {
        std::lock_guard lock(m_mutex);
        const qsizetype want = qsizetype(ms) * kRate / 1000;
        const qsizetype have = m_samples.size() / 2;
        const qsizetype n = std::min(want, have);
        QVector<qint16> out(n);
        if (n > 0)
            std::memcpy(out.data(), m_samples.constData() + (have - n) * 2, size_t(n) * 2);
        return out;
    }

private:
    const qsizetype m_keepBytes;
    mutable std::mutex m_mutex;
    QByteArray m_samples;
    qsizetype m_total = 0;
};

// The share (0 … 1) of the samples' power that lies at `hz`; 0 for silence.
inline double toneShare(const qint16 *x, qsizetype n, double hz, int rate = PcmRecorder::kRate)
{
    if (n <= 0)
        return 0;
    const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0, energy = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double v = x[i];
        const double s0 = v + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += v * v;
    }
    if (energy < 1e-9 * double(n) || energy < double(n) * 4) // below ±2 LSB: silence
        return 0;
    const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    return power / (energy * double(n) / 2);
}

inline double toneShare(const QVector<qint16> &x, double hz) { return toneShare(x.constData(), x.size(), hz); }
