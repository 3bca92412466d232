#pragma once
#include "utils/json.h"

#include <QFile>
#include <QSet>
#include <QString>
#include <functional>
#include <string>
#include <vector>

// Reads a backup file as a stream, never as a whole: check() walks it once and keeps
// only where each section's array starts; rows() then hands out one section's rows in
// small batches. What is kept from the file at any time is bounded by the limits below,
// whatever its size. Both throw std::runtime_error with a text for the log (never the
// file's content).
class BackupFileReader
{
public:
    struct Section {
        std::string member;    // key of the section in the top-level object
        QString table;         // named in errors
        QSet<QString> columns; // the keys a row may have
    };

    // The longest string or number taken from the file, and the largest row, in bytes of
    // the file; rows handed out at once, and their bytes.
    static constexpr qint64 kMaxTokenBytes = qint64(16) << 20;
    static constexpr qint64 kMaxRowBytes = qint64(32) << 20;
    static constexpr int kBatchRows = 512;
    static constexpr qint64 kBatchBytes = qint64(4) << 20;

    BackupFileReader(const QString &path, std::vector<Section> sections);

    // Checks that the file is one JSON object with every section as an array of non-empty
    // objects whose keys are all columns of that section, nested no deeper than
    // json::kMaxDepth. Other members are skipped; of a member given twice the last counts.
    void check();
    // The rows of section `index` (after check()), in file order, to `sink` in batches.
    void rows(int index, const std::function<void(std::vector<Json> &)> &sink);
    const std::vector<Section> &sections() const { return m_sections; }

private:
    QFile m_file;
    std::vector<Section> m_sections;
    std::vector<qint64> m_arrayAt; // offset of each section's "[", -1 when absent
};
