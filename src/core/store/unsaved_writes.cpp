#include "core/store/unsaved_writes.h"

#include "core/app/ui_bridge.h"
#include "core/db/db_helper.h"

#include <QCoreApplication>
#include <QDebug>
#include <algorithm>

UnsavedWrites &UnsavedWrites::instance()
{
    static UnsavedWrites *self = new UnsavedWrites();
    return *self;
}

UnsavedWrites::UnsavedWrites()
{
    m_timer.setInterval(kRetryMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
    // The last chance before the process goes.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
}

void UnsavedWrites::keep(const QString &key, Write write, qsizetype at)
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].key == key) {
            m_items.removeAt(i);
            if (at > i)
                --at;
            break;
        }
    }
    if (m_items.size() >= kMaxKept) {
        qWarning().noquote() << "[DB] ❌ 待写入过多，丢弃最早的一项:" << m_items.first().key;
        m_items.removeFirst();
        at = at > 0 ? at - 1 : at;
    }
    if (at < 0 || at > m_items.size())
        at = m_items.size();
    m_items.insert(at, {key, std::move(write)});
    if (!m_timer.isActive())
        m_timer.start();
    if (!m_told) {
        m_told = true;
        qWarning().noquote() << "[DB] ⚠️ 存储空间不足，暂存于内存，稍后写入";
        UiBridge::instance().showToast(QStringLiteral("存储空间不足"));
    }
}

bool UnsavedWrites::holds(const QString &key) const
{
    return std::any_of(m_items.cbegin(), m_items.cend(), [&key](const Item &item) { return item.key == key; });
}

void UnsavedWrites::drop(const QString &prefix)
{
    m_items.removeIf([&prefix](const Item &item) { return item.key.startsWith(prefix); });
    if (m_items.isEmpty())
        m_timer.stop();
}

bool UnsavedWrites::flush()
{
    if (m_items.isEmpty())
        return true;
    DBHelper &db = DBHelper::instance();
    if (db.inTransaction() || !db.isOpen())
        return false;
    m_lastTry.start();
    // Taken out while they run: a write may keep another (it never does today, but a
    // change of the list under the loop would be worse).
    QList<Item> items = std::exchange(m_items, {});
    try {
        db.withLock([&items] {
            for (qsizetype i = 0; i < items.size(); ++i) {
                try {
                    items[i].write();
                } catch (const DbFull &) {
                    throw;
                } catch (const std::exception &e) {
                    // Refused for another reason, it would never go in: dropped, not retried.
                    qWarning().noquote() << "[DB] ❌ 暂存的写入无法完成，已放弃:" << items[i].key << e.what();
                }
            }
        });
    } catch (const std::exception &) {
        // Still no room: all of it stays, in its order, before what was kept meanwhile.
        items.append(std::move(m_items));
        m_items = std::move(items);
        return false;
    }
    qDebug().noquote() << QStringLiteral("[DB] ✅ 暂存的 %1 项已写入").arg(items.size());
    if (m_items.isEmpty()) {
        m_timer.stop();
        m_told = false;
        emit flushed();
        return true;
    }
    return false;
}

void UnsavedWrites::flushSoon()
{
    if (m_items.isEmpty() || (m_lastTry.isValid() && m_lastTry.elapsed() < 1000))
        return;
    flush();
}

void UnsavedWrites::clear()
{
    flush();
    if (!m_items.isEmpty())
        qWarning().noquote() << QStringLiteral("[DB] ❌ 退出登录时仍有 %1 项未能写入").arg(m_items.size());
    m_items.clear();
    m_timer.stop();
    m_told = false;
}
