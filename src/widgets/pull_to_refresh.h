#pragma once
#include <QObject>
#include <QPointer>

#include <QVariantAnimation>
class QWidget;
class Spinner;

// Pull-to-refresh of a list: while the list is at its top, pulling further down moves the
// content down by half the finger's travel and shows a spinner in the gap. Let go past
// the threshold, the list asks for a refresh and keeps the spinner until it is told the
// refresh ended; short of it, the content slides back.
class PullToRefresh : public QObject
{
    Q_OBJECT
public:
    static constexpr double kThreshold = 64; // pixels of content travel that start a refresh
    static constexpr double kHold = 48;      // where the content waits while refreshing
    static constexpr int kBackMs = 200;

    // The spinner is a child of `host` (the list's viewport).
    explicit PullToRefresh(QWidget *host);

    // How far the content is moved down now.
    double distance() const { return m_distance; }
    bool isRefreshing() const { return m_refreshing; }
    bool isPulling() const { return m_pulling; }

    // The finger is `overPull` pixels beyond the list's top (0 or less: not pulling).
    void pull(double overPull);
    // The finger lifted.
    void release();
    // The list's owner tells when its refresh has ended (or started by other means).
    void setRefreshing(bool refreshing);

signals:
    void refreshRequested();
    // The distance changed: the list repaints.
    void moved();

private:
    void setDistance(double d);
    void animateTo(double target);

    QWidget *m_host;
    Spinner *m_spinner;
    double m_distance = 0;
    bool m_pulling = false;
    bool m_refreshing = false;
    QPointer<QVariantAnimation> m_anim;
};
