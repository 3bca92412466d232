/*
 * Reads a JSON backup in two streaming passes, neither of which holds the whole document in
 * memory. check() parses the entire file, enforces its structure and limits and notes the byte
 * offset of each section's array; rows() then seeks to one such offset and hands that array's rows
 * to a sink in batches, so check() has to come first. In both passes nlohmann's parser pulls
 * characters from CharSource through CharIterator and reports events to Walker, which asks the
 * same source for offsets and for the reason an input ended early.
 */
#include "core/backup/backup_file_reader.h"

#include <iterator>
#include <stdexcept>

namespace {

const char *const kNotAnObject = "备份文件不是有效的 JSON 对象";

// The file's bytes for the parser, read in large blocks. It counts what it has handed out
// (so a section's array can be found again) and ends the input early when one string or
// number runs past kMaxTokenBytes: the parser's lexer would keep the whole token.
class CharSource
{
public:
    explicit CharSource(QFile &file) : m_file(file), m_block(kBlockBytes, Qt::Uninitialized) {}

    // Dropping the block forces a fresh read at the new place. The string state restarts too, so
    // the target must lie outside a string, as byte 0 and a section's "[" do. A failure noted
    // earlier is not reset.
    void seek(qint64 offset)
    {
        if (!m_file.seek(offset))
            m_readFailed = true;
        m_offset = offset;
        m_at = m_size = 0;
        m_inString = m_escaped = false;
        m_run = 0;
    }
    qint64 offset() const { return m_offset; }
    bool tokenTooLong() const { return m_tooLong; }
    bool readFailed() const { return m_readFailed; }

    // Loads the next block once the current one is used up, so it has to run before peek() or
    // advance(); the iterator comparison does that for the parser.
    bool atEnd()
    {
        if (m_tooLong || m_readFailed)
            return true;
        if (m_at < m_size)
            return false;
        const qint64 n = m_file.read(m_block.data(), m_block.size());
        m_readFailed = n < 0;
        m_at = 0;
        m_size = std::max<qint64>(n, 0);
        return m_size == 0;
    }
    char peek() const { return m_block.constData()[m_at]; }
    void advance()
    {
        const char c = m_block.constData()[m_at++];
        ++m_offset;
        // Follows just enough of the syntax to measure tokens: inside a string only the closing
        // quote ends the run, so blanks and commas count there, and a quote after a backslash does
        // not close it.
        if (m_inString) {
            if (m_escaped) {
                m_escaped = false;
            } else if (c == '\\') {
                m_escaped = true;
            } else if (c == '"') {
                m_inString = false;
                m_run = 0;
                return;
            }
        } else if (c == '"') {
            m_inString = true;
            m_run = 0;
            return;
        } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == ',' || c == ':' || c == '[' || c == ']'
                   || c == '{' || c == '}') {
            m_run = 0;
            return;
        }
        if (++m_run > BackupFileReader::kMaxTokenBytes)
            m_tooLong = true;
    }

private:
    static constexpr qsizetype kBlockBytes = 1 << 20;
    QFile &m_file;
    QByteArray m_block;
    qint64 m_at = 0, m_size = 0, m_offset = 0, m_run = 0;
    bool m_inString = false, m_escaped = false, m_tooLong = false, m_readFailed = false;
};

// An input iterator over a CharSource, as nlohmann's parser takes one; the default one is
// the end.
class CharIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char *;
    using reference = char;

    CharIterator() = default;
    explicit CharIterator(CharSource *source) : m_source(source) {}
    char operator*() const { return m_source->peek(); }
    CharIterator &operator++()
    {
        m_source->advance();
        return *this;
    }
    // Copies share one source, so advancing one advances all. Equality only tells whether both are
    // at the end, which is all the parser's comparison with the default iterator needs.
    bool operator==(const CharIterator &other) const { return ended() == other.ended(); }

private:
    bool ended() const { return !m_source || m_source->atEnd(); }
    CharSource *m_source = nullptr;
};

// The parser's events over the whole file (checking) or over one section's array
// (reading rows). Depth counts the open arrays and objects; rows sit at `m_rowDepth`.
class Walker
{
public:
    using Sections = std::vector<BackupFileReader::Section>;
    using Sink = std::function<void(std::vector<Json> &)>;

    // Checks the whole file, noting where each section's array starts.
    Walker(CharSource &source, const Sections &sections, std::vector<qint64> &arrayAt)
        : m_source(source), m_sections(sections), m_arrayAt(&arrayAt), m_rowDepth(3)
    {
    }
    // Reads the rows of one section, from its "[".
    Walker(CharSource &source, const Sections &sections, int section, const Sink &sink)
        : m_source(source), m_sections(sections), m_sink(&sink), m_rowDepth(2), m_section(section)
    {
    }

    bool run(bool wholeFile)
    {
        // Not strict for a section: parsing ends at the array's closing bracket, and the rest of
        // the file behind it is no error.
        const bool ok = Json::sax_parse(CharIterator(&m_source), CharIterator(), this, Json::input_format_t::json, wholeFile);
        if (ok && m_sink && !m_batch.empty())
            flush();
        return ok;
    }
    const std::string &error() const { return m_error; }

    // nlohmann's SAX interface.
    bool null() { return scalar(nullptr); }
    bool boolean(bool v) { return scalar(v); }
    bool number_integer(Json::number_integer_t v) { return scalar(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return scalar(v); }
    bool number_float(Json::number_float_t v, const Json::string_t &) { return scalar(v); }
    bool string(Json::string_t &v) { return scalar(v); }
    bool binary(Json::binary_t &) { return fail(kNotAnObject); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(Json::string_t &k)
    {
        // A member no section names sets -1, and its content is then held only to the syntax,
        // depth and token limits. A member occurring twice is checked both times, and the later
        // array's offset is kept.
        if (checking() && m_depth == 1) {
            m_section = -1;
            for (size_t i = 0; i < m_sections.size(); ++i)
                if (m_sections[i].member == k)
                    m_section = int(i);
            return true;
        }
        if (!inRow())
            return true;
        // Only the row's own members are columns; keys of objects nested in a value are free.
        if (m_depth == m_rowDepth) {
            if (!section().columns.contains(json::toQString(k)))
                return fail("未知字段: " + section().table.toStdString());
            ++m_rowMembers;
        }
        if (m_sink)
            m_key = k;
        return rowFits();
    }
    // Called for broken syntax and for an input CharSource cut short, which look the same to the
    // parser, so the source is asked for the cause. A handler that returned false has set its own
    // text and does not come through here.
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        if (m_source.tokenTooLong())
            return fail("备份中的值过长");
        return fail(m_source.readFailed() ? "无法读取备份文件" : kNotAnObject);
    }

private:
    bool checking() const { return m_arrayAt != nullptr; }
    const BackupFileReader::Section &section() const { return m_sections[size_t(m_section)]; }
    bool inSection() const { return m_section >= 0 && m_depth >= m_rowDepth - 1; }
    bool inRow() const { return m_section >= 0 && m_depth >= m_rowDepth; }

    bool fail(const std::string &text)
    {
        if (m_error.empty())
            m_error = text;
        return false;
    }
    // Measured in file bytes from the row's "{", blanks included, and asked again as keys and
    // values arrive, so that an oversized row stops while it is still being built.
    bool rowFits()
    {
        return m_source.offset() - m_rowAt <= BackupFileReader::kMaxRowBytes
                   ? true
                   : fail("备份行过大: " + section().table.toStdString());
    }

    // A value that is not an array or object, where the last key or the open array puts it.
    template <class V> bool scalar(V &&value)
    {
        if (m_depth == 0)
            return fail(kNotAnObject);
        if (checking() && m_depth == 1)
            return m_section < 0 ? true : fail("备份缺少数组: " + section().member);
        if (!inSection())
            return true;
        if (m_depth == m_rowDepth - 1)
            return fail("备份行不是对象: " + section().table.toStdString());
        if (m_sink)
            put(Json(std::forward<V>(value)));
        return rowFits();
    }

    bool open(bool object)
    {
        // The check counts the root object as well, one level more than reading does, so a row
        // within the limit there is within it here.
        if (++m_depth > json::kMaxDepth)
            return fail("备份文件嵌套过深");
        if (m_depth == 1)
            return object == checking() ? true : fail(kNotAnObject);
        // The parser has just consumed the bracket, so it sits one byte back: in {"a":[ the "[" is
        // byte 5, the offset is 6, and 5 is kept for rows().
        if (checking() && m_depth == 2) {
            if (m_section < 0)
                return true;
            if (object)
                return fail("备份缺少数组: " + section().member);
            (*m_arrayAt)[size_t(m_section)] = m_source.offset() - 1;
            return true;
        }
        if (!inRow())
            return true;
        if (m_depth == m_rowDepth) {
            if (!object)
                return fail("备份行不是对象: " + section().table.toStdString());
            m_rowAt = m_source.offset() - 1;
            m_rowMembers = 0;
            if (m_sink) {
                m_row = Json::object();
                m_stack.assign(1, &m_row);
            }
            return true;
        }
        // Pointers into the row stay valid: a parent gains a new child only after the previous one
        // was closed and popped, so a growing array never moves a value still on the stack.
        if (m_sink)
            m_stack.push_back(&put(object ? Json::object() : Json::array()));
        return rowFits();
    }

    bool close()
    {
        // The depth before closing. A row is at 3 during the check (root, array, row) and at 2
        // while reading; less is the array or the root, more a value nested in the row.
        const int depth = m_depth--;
        if (m_section < 0 || depth < m_rowDepth)
            return true;
        if (depth > m_rowDepth) {
            if (m_sink)
                m_stack.pop_back();
            return rowFits();
        }
        if (m_rowMembers == 0)
            return fail("备份行为空: " + section().table.toStdString());
        if (!rowFits())
            return false;
        if (m_sink) {
            m_stack.clear();
            m_batchBytes += m_source.offset() - m_rowAt;
            m_batch.push_back(std::move(m_row));
            // Whichever limit is reached first sends the batch, so a few huge rows do not pile up
            // to the row count.
            if (int(m_batch.size()) >= BackupFileReader::kBatchRows || m_batchBytes >= BackupFileReader::kBatchBytes)
                flush();
        }
        return true;
    }

    Json &put(Json value)
    {
        Json &parent = *m_stack.back();
        if (parent.is_object()) {
            // A key given twice in one object keeps its later value.
            Json &slot = parent[m_key];
            slot = std::move(value);
            return slot;
        }
        parent.push_back(std::move(value));
        return parent.back();
    }

    void flush()
    {
        (*m_sink)(m_batch);
        m_batch.clear();
        m_batchBytes = 0;
    }

    CharSource &m_source;
    const Sections &m_sections;
    std::vector<qint64> *m_arrayAt = nullptr;
    const Sink *m_sink = nullptr;
    const int m_rowDepth;
    int m_section = -1;
    int m_depth = 0;
    qint64 m_rowAt = 0;
    int m_rowMembers = 0;
    std::string m_error;
    // While reading rows: the row being built, the open values inside it, the last key.
    Json m_row;
    std::vector<Json *> m_stack;
    std::string m_key;
    std::vector<Json> m_batch;
    qint64 m_batchBytes = 0;
};

} // namespace

BackupFileReader::BackupFileReader(const QString &path, std::vector<Section> sections)
    : m_file(path), m_sections(std::move(sections)), m_arrayAt(m_sections.size(), -1)
{
}

void BackupFileReader::check()
{
    if (!m_file.isOpen() && !m_file.open(QIODevice::ReadOnly))
        throw std::runtime_error("无法读取备份文件");
    CharSource source(m_file);
    source.seek(0);
    // Offsets of an earlier check are forgotten, so a section now missing is noticed below.
    std::fill(m_arrayAt.begin(), m_arrayAt.end(), -1);
    Walker walker(source, m_sections, m_arrayAt);
    if (!walker.run(true))
        throw std::runtime_error(walker.error().empty() ? kNotAnObject : walker.error());
    for (size_t i = 0; i < m_sections.size(); ++i)
        if (m_arrayAt[i] < 0)
            throw std::runtime_error("备份缺少数组: " + m_sections[i].member);
}

// Rows go out as they are parsed, so a throw midway leaves the earlier batches with the sink. The
// sink must not call rows() or check() on the same reader: they would move the file position this
// pass reads its next block from.
void BackupFileReader::rows(int index, const std::function<void(std::vector<Json> &)> &sink)
{
    if (!m_file.isOpen() || index < 0 || size_t(index) >= m_sections.size() || m_arrayAt[size_t(index)] < 0)
        throw std::logic_error("backup file not checked");
    CharSource source(m_file);
    source.seek(m_arrayAt[size_t(index)]);
    Walker walker(source, m_sections, index, sink);
    if (!walker.run(false))
        throw std::runtime_error(walker.error().empty() ? kNotAnObject : walker.error());
}
