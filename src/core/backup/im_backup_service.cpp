#include "core/backup/im_backup_service.h"

#include "core/auth/session_uid.h"
#include "core/db/db_helper.h"
#include "core/db/sql_values.h"
#include "core/media/plain_http.h"
#include "utils/private_dir.h"
#include "utils/private_file.h"

#include <QDebug>
#include <QFile>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>
#include <QStringList>

const IMBackupService::Section IMBackupService::kSections[5] = {
    {"conversation", "im_conversation_local"}, {"messages", "im_message_local"}, {"friends", "im_friend_local"},
    {"groups", "im_group_local"},              {"members", "im_group_member_local"},
};

namespace {

constexpr int kDownloadTimeoutMs = 300000;

// The table's columns as the database declares them.
QStringList columnsOf(const QString &table)
{
    QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("PRAGMA table_info(%1)").arg(table), {});
    QStringList columns;
    while (q.next())
        columns.append(q.value(1).toString());
    if (columns.isEmpty())
        throw DbError(("no such table: " + table).toStdString());
    return columns;
}

QString quoted(const QString &column) { return u'"' + QString(column).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

} // namespace

QString IMBackupService::temporaryDir() { return privatedir::temporary(); }

Json IMBackupService::exportJson()
{
    Json out = Json::object();
    for (const Section &s : kSections) {
        Json rows = Json::array();
        QSqlQuery q = DBHelper::instance().runOnce(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(s.table)), {});
        while (q.next())
            rows.push_back(sqlvalues::rowToJson(q));
        out[s.member] = std::move(rows);
    }
    return out;
}

std::optional<QString> IMBackupService::backup()
{
    try {
        const QString dir = temporaryDir();
        if (dir.isEmpty())
            throw std::runtime_error("临时目录不可用");
        const QByteArray text = json::dump(exportJson());
        const QString path = dir + u'/' + QLatin1String(kBackupFileName);
        QString error;
        if (!privatefile::write(path, text, &error))
            throw std::runtime_error(error.toStdString());
        return path;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("❌ 备份导出失败: ") + QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

QCoro::Task<bool> IMBackupService::restoreFromUrl(QString url, qint64 forUid)
{
    if (forUid == 0)
        forUid = sessionuid::current();
    QString path;
    try {
        // The address is a capability: it is never logged, and only http(s) is fetched.
        if (!plainhttp::isHttpUrl(url))
            throw std::runtime_error("不支持的备份地址");
        if (!sessionuid::stillCurrent(forUid))
            throw std::runtime_error("用户已切换");
        const QString dir = temporaryDir();
        if (dir.isEmpty())
            throw std::runtime_error("临时目录不可用");
        path = dir + u'/' + QLatin1String(kRestoreFileName);
        plainhttp::DownloadOptions options;
        options.maxBytes = plainhttp::kMaxBackupBytes;
        options.totalTimeoutMs = kDownloadTimeoutMs;
        auto task = plainhttp::download(QUrl(url), path, options);
        const plainhttp::DownloadResult r = co_await std::move(task);
        if (!r.ok())
            throw std::runtime_error(r.error.toStdString());
        // The download may outlive the sign-in that asked for it: another user's tables
        // are never replaced with this backup.
        if (!sessionuid::stillCurrent(forUid))
            throw std::runtime_error("用户已切换");
        const bool ok = restoreFromFile(path);
        QFile::remove(path);
        co_return ok;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("在线恢复异常: ") + QString::fromUtf8(e.what());
    }
    if (!path.isEmpty())
        QFile::remove(path);
    co_return false;
}

bool IMBackupService::restoreFromFile(const QString &path)
{
    if (sessionuid::current() < 1)
        return false;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("无法读取备份文件");
        const std::optional<Json> doc = json::parse(file.readAll());
        file.close();
        if (!doc || !doc->is_object())
            throw std::runtime_error("备份文件不是有效的 JSON 对象");
        for (const Section &s : kSections) {
            const auto it = doc->find(s.member);
            if (it == doc->end() || !it->is_array())
                throw std::runtime_error(std::string("备份缺少数组: ") + s.member);
        }
        DBHelper::instance().withLock([&] {
            for (const Section &s : kSections)
                DBHelper::instance().runOnce(QStringLiteral("DELETE FROM %1").arg(QLatin1String(s.table)), {});
            for (const Section &s : kSections)
                insertAll(QLatin1String(s.table), (*doc)[s.member]);
        });
        return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("恢复异常: ") + QString::fromUtf8(e.what());
    }
    return false;
}

void IMBackupService::insertAll(const QString &table, const Json &rows)
{
    // Keys become column names: only the table's own columns are accepted, and every
    // value is bound, so a crafted file cannot change the statement.
    const QStringList columns = columnsOf(table);
    const QSet<QString> known(columns.begin(), columns.end());
    // Rows of one table usually share their keys: prepare each statement once.
    QHash<QString, std::shared_ptr<QSqlQuery>> statements;
    for (const Json &row : rows) {
        if (!row.is_object())
            throw std::runtime_error(("备份行不是对象: " + table).toStdString());
        QStringList names;
        QVariantList values;
        for (auto it = row.begin(); it != row.end(); ++it) {
            const QString key = json::toQString(it.key());
            if (!known.contains(key))
                throw std::runtime_error(("未知字段: " + table).toStdString());
            names.append(quoted(key));
            values.append(sqlvalues::fromJson(it.value()));
        }
        if (names.isEmpty())
            throw std::runtime_error(("备份行为空: " + table).toStdString());
        QStringList marks;
        marks.fill(QStringLiteral("?"), names.size());
        const QString sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                                .arg(table, names.join(u','), marks.join(u','));
        std::shared_ptr<QSqlQuery> &q = statements[sql];
        if (!q) {
            q = std::make_shared<QSqlQuery>(DBHelper::instance().database());
            if (!q->prepare(sql))
                throw DbError(("[DB] " + sql + ": " + q->lastError().text()).toStdString());
        }
        for (int i = 0; i < values.size(); ++i)
            q->bindValue(i, values[i]);
        if (!q->exec())
            throw DbError(("[DB] " + table + ": " + q->lastError().text()).toStdString());
    }
}
