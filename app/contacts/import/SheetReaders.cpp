// The first sheet of an .xlsx or .ods file (liborcus) or an .xls file (libfreexl) as
// rows of text cells. Numbers become their shortest decimal text ("9121234567").
#include "MemberImport.h"

#include "InputFile.h"

#include <QDate>
#include <QFile>
#include <QMap>

#include <freexl.h>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <cmath>
#include <exception>
#include <new>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

using namespace Qt::StringLiterals;

namespace contacts::import {

namespace {

namespace ss = orcus::spreadsheet;

QString numberText(double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

struct TooManyCells {};

// Collects the cells of the first sheet; every other sheet is ignored.
struct Cells {
    std::vector<std::vector<QString>> rows;
    // Numbers and cell formats, so a number shown as a date can become one.
    std::unordered_map<quint64, double> numbers;
    std::unordered_map<quint64, size_t> formats;
    struct RangeFormat {
        ss::row_t row1, row2;
        ss::col_t col1, col2;
        size_t xf;
    };
    std::vector<RangeFormat> rangeFormats;
    static quint64 key(ss::row_t r, ss::col_t c) { return (quint64(quint32(r)) << 32) | quint32(c); }

    // Every number whose cell format shows a date becomes that date ("1990/03/08"),
    // counted in days from `origin`.
    template <typename IsDate>
    void resolveDates(const IsDate& isDate, const QDate& origin)
    {
        for (const auto& [k, value] : numbers) {
            const auto r = ss::row_t(k >> 32);
            const auto c = ss::col_t(k & 0xffffffffu);
            std::optional<size_t> xf;
            if (const auto f = formats.find(k); f != formats.end())
                xf = f->second;
            else
                for (auto it = rangeFormats.rbegin(); it != rangeFormats.rend() && !xf; ++it)
                    if (r >= it->row1 && r <= it->row2 && c >= it->col1 && c <= it->col2)
                        xf = it->xf;
            if (!xf || !isDate(*xf) || !std::isfinite(value) || value < 1 || value > 2958465)
                continue;
            const QDate d = origin.addDays(qint64(std::floor(value)));
            set(r, c, QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month(), 2, 10, QChar(u'0')).arg(d.day(), 2, 10, QChar(u'0')));
        }
        numbers.clear();
        formats.clear();
        rangeFormats.clear();
    }
    // Rows beyond a sheet's last (1,048,576) and columns beyond 1,000 are passed over; a
    // cell beyond kMaxCells throws TooManyCells, which ends the reading.
    void set(ss::row_t r, ss::col_t c, QString v)
    {
        if (r < 0 || r >= kMaxRows || c < 0 || c > 1000)
            return;
        if (size_t(r) >= rows.size())
            rows.resize(size_t(r) + 1);
        auto& row = rows[size_t(r)];
        if (size_t(c) >= row.size())
            row.resize(size_t(c) + 1);
        if (row[size_t(c)].isNull() && ++count > kMaxCells)
            throw TooManyCells();
        if (v.size() > kMaxCellChars)
            v.truncate(kMaxCellChars);
        row[size_t(c)] = v.isNull() ? QString(u""_s) : std::move(v);
    }
    static constexpr ss::row_t kMaxRows = 1048576;
    qint64 count = 0;
    Table table()
    {
        Table t;
        t.rows.reserve(qsizetype(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) {
            QStringList cells(rows[r].begin(), rows[r].end());
            bool blank = true;
            for (const QString& c : cells)
                blank = blank && c.trimmed().isEmpty();
            if (blank)
                continue;
            t.rows.append(cells);
            t.rowNumbers.append(int(r + 1));
        }
        rows.clear();
        if (t.rows.isEmpty())
            t.error = msg::EmptyFile;
        return t;
    }
};

class SharedStrings : public ss::iface::import_shared_strings {
public:
    std::vector<QString> strings;
    QString segments;
    size_t append(std::string_view s) override
    {
        strings.push_back(QString::fromUtf8(s.data(), qsizetype(s.size())));
        return strings.size() - 1;
    }
    size_t add(std::string_view s) override { return append(s); }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void append_segment(std::string_view s) override { segments += QString::fromUtf8(s.data(), qsizetype(s.size())); }
    size_t commit_segments() override
    {
        strings.push_back(segments);
        segments.clear();
        return strings.size() - 1;
    }
};

// The number formats of an .xlsx file, as far as telling a date cell from a plain
// number needs them: each cell format's number format id, and the codes of the
// file's own number formats.
class Styles : public ss::iface::import_styles {
public:
    // Whether cell format `xf` shows its number as a date.
    bool isDate(size_t xf) const
    {
        if (xf >= cellFormats_.size())
            return false;
        const size_t id = cellFormats_[xf];
        // Built-in date formats (times of day alone are not dates).
        if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
            return true;
        const auto code = codes_.find(id);
        return code != codes_.end() && isDateCode(code->second);
    }

    void set_number_format_identifier(size_t id) override { formatId_ = id; }
    void set_number_format_code(std::string_view s) override { formatCode_ = QString::fromUtf8(s.data(), qsizetype(s.size())); }
    size_t commit_number_format() override
    {
        codes_[formatId_] = formatCode_;
        formatId_ = 0;
        formatCode_.clear();
        return formatCount_++;
    }
    void set_xf_number_format(size_t index) override { xfFormat_ = index; }
    size_t commit_cell_xf() override
    {
        cellFormats_.push_back(xfFormat_);
        xfFormat_ = 0;
        return cellFormats_.size() - 1;
    }
    size_t commit_cell_style_xf() override
    {
        xfFormat_ = 0;
        return styleXfCount_++;
    }
    size_t commit_dxf() override
    {
        xfFormat_ = 0;
        return dxfCount_++;
    }

    void set_font_count(size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(ss::underline_t) override {}
    void set_font_underline_width(ss::underline_width_t) override {}
    void set_font_underline_mode(ss::underline_mode_t) override {}
    void set_font_underline_type(ss::underline_type_t) override {}
    void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_strikethrough_style(ss::strikethrough_style_t) override {}
    void set_strikethrough_type(ss::strikethrough_type_t) override {}
    void set_strikethrough_width(ss::strikethrough_width_t) override {}
    void set_strikethrough_text(ss::strikethrough_text_t) override {}
    size_t commit_font() override { return 0; }
    void set_fill_count(size_t) override {}
    void set_fill_pattern_type(ss::fill_pattern_t) override {}
    void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    size_t commit_fill() override { return 0; }
    void set_border_count(size_t) override {}
    void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
    void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
    size_t commit_border() override { return 0; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    size_t commit_cell_protection() override { return 0; }
    void set_number_format_count(size_t) override {}
    void set_cell_xf_count(size_t) override {}
    void set_cell_style_xf_count(size_t) override {}
    void set_dxf_count(size_t) override {}
    void set_xf_font(size_t) override {}
    void set_xf_fill(size_t) override {}
    void set_xf_border(size_t) override {}
    void set_xf_protection(size_t) override {}
    void set_xf_style_xf(size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
    void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
    void set_cell_style_count(size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(size_t) override {}
    void set_cell_style_builtin(size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    size_t commit_cell_style() override { return 0; }

private:
    // A format code that shows a day, a month with a day or year, or a year: quoted
    // text, escaped characters and bracketed parts ([Red], [$-fa-IR]) aside.
    static bool isDateCode(const QString& code)
    {
        bool quoted = false, bracket = false, escaped = false, day = false, year = false;
        for (QChar c : code) {
            if (escaped) {
                escaped = false;
                continue;
            }
            if (quoted) {
                quoted = c != u'"';
                continue;
            }
            if (bracket) {
                bracket = c != u']';
                continue;
            }
            switch (c.toLower().unicode()) {
            case u'\\': escaped = true; break;
            case u'"': quoted = true; break;
            case u'[': bracket = true; break;
            case u'd': day = true; break;
            case u'y': year = true; break;
            default: break;
            }
        }
        return day || year;
    }

    std::map<size_t, QString> codes_;
    std::vector<size_t> cellFormats_;
    size_t formatId_ = 0;
    QString formatCode_;
    size_t formatCount_ = 0;
    size_t xfFormat_ = 0;
    size_t styleXfCount_ = 0;
    size_t dxfCount_ = 0;
};

// The date system of an .xlsx file: day 0 is 1899-12-30, or 1904-01-01 in files made
// with the 1904 system.
class GlobalSettings : public ss::iface::import_global_settings {
public:
    QDate origin{1899, 12, 30};
    void set_origin_date(int year, int month, int day) override { origin = QDate(year, month, day); }
    void set_default_formula_grammar(ss::formula_grammar_t grammar) override { grammar_ = grammar; }
    ss::formula_grammar_t get_default_formula_grammar() const override { return grammar_; }
    void set_character_set(orcus::character_set_t) override {}

private:
    ss::formula_grammar_t grammar_ = ss::formula_grammar_t::xlsx;
};

class Sheet : public ss::iface::import_sheet {
public:
    Sheet(Cells* cells, SharedStrings& strings) : cells_(cells), strings_(strings) {}
    void set_auto(ss::row_t r, ss::col_t c, std::string_view s) override
    {
        if (cells_)
            cells_->set(r, c, QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
    void set_string(ss::row_t r, ss::col_t c, ss::string_id_t id) override
    {
        if (cells_ && id < strings_.strings.size())
            cells_->set(r, c, strings_.strings[id]);
    }
    void set_value(ss::row_t r, ss::col_t c, double v) override
    {
        if (!cells_)
            return;
        cells_->set(r, c, numberText(v));
        cells_->numbers[Cells::key(r, c)] = v;
    }
    void set_bool(ss::row_t r, ss::col_t c, bool v) override
    {
        if (cells_)
            cells_->set(r, c, v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
    void set_date_time(ss::row_t r, ss::col_t c, int y, int m, int d, int, int, double) override
    {
        if (cells_)
            cells_->set(r, c, QStringLiteral("%1/%2/%3").arg(y).arg(m, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0')));
    }
    void set_format(ss::row_t r, ss::col_t c, size_t xf) override
    {
        if (cells_ && xf != 0)
            cells_->formats[Cells::key(r, c)] = xf;
    }
    void set_format(ss::row_t r1, ss::col_t c1, ss::row_t r2, ss::col_t c2, size_t xf) override
    {
        if (cells_)
            cells_->rangeFormats.push_back({r1, r2, c1, c2, xf});
    }
    void fill_down_cells(ss::row_t r, ss::col_t c, ss::row_t n) override
    {
        if (!cells_ || r < 0 || size_t(r) >= cells_->rows.size() || c < 0 || size_t(c) >= cells_->rows[size_t(r)].size())
            return;
        const QString v = cells_->rows[size_t(r)][size_t(c)];
        n = std::min(n, Cells::kMaxRows - 1 - r);
        for (ss::row_t i = 1; i <= n; ++i)
            cells_->set(r + i, c, v);
    }
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

private:
    Cells* cells_;   // null for every sheet but the first
    SharedStrings& strings_;
};

// Cell references in A1 form ("B7", "$B$7", "A1:C9"), as the .xlsx reader resolves them.
class References : public ss::iface::import_reference_resolver {
public:
    ss::src_address_t resolve_address(std::string_view a) override
    {
        ss::src_address_t out{0, 0, 0};
        size_t i = 0;
        int col = 0, row = 0;
        for (; i < a.size(); ++i) {
            const char c = a[i];
            if (c == '$')
                continue;
            if (c >= 'A' && c <= 'Z')
                col = col * 26 + (c - 'A' + 1);
            else if (c >= 'a' && c <= 'z')
                col = col * 26 + (c - 'a' + 1);
            else if (c >= '0' && c <= '9')
                row = row * 10 + (c - '0');
            else
                throw std::invalid_argument("bad cell reference");
        }
        out.row = row - 1;
        out.column = col - 1;
        return out;
    }
    ss::src_range_t resolve_range(std::string_view r) override
    {
        const size_t colon = r.find(':');
        const ss::src_address_t first = resolve_address(r.substr(0, colon));
        return {first, colon == std::string_view::npos ? first : resolve_address(r.substr(colon + 1))};
    }
};

class Factory : public ss::iface::import_factory {
public:
    Cells cells;
    Styles styles;
    GlobalSettings settings;
    ss::iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &references_;
    }
    ss::iface::import_shared_strings* get_shared_strings() override { return &strings_; }
    ss::iface::import_styles* get_styles() override { return &styles; }
    ss::iface::import_global_settings* get_global_settings() override { return &settings; }
    ss::iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override
    {
        sheets_.push_back({std::string(name), std::make_unique<Sheet>(index == 0 ? &cells : nullptr, strings_)});
        return sheets_.back().second.get();
    }
    ss::iface::import_sheet* get_sheet(std::string_view name) override
    {
        for (auto& s : sheets_)
            if (s.first == name)
                return s.second.get();
        return nullptr;
    }
    ss::iface::import_sheet* get_sheet(ss::sheet_t index) override
    {
        return index >= 0 && size_t(index) < sheets_.size() ? sheets_[size_t(index)].second.get() : nullptr;
    }
    void finalize() override {}

private:
    SharedStrings strings_;
    References references_;
    std::vector<std::pair<std::string, std::unique_ptr<Sheet>>> sheets_;
};

// numberDates: numbers whose cell format shows a date become that date (.xlsx
// keeps dates as numbers; .ods gives them as dates already).
template <typename Filter>
Table readOrcus(const QByteArray& bytes, const QString& path, const QString& kind, bool numberDates)
{
    if (const QString problem = zipProblem(bytes, path); !problem.isEmpty())
        return Table{{}, {}, problem, {}};
    Factory factory;
    try {
        Filter filter(&factory);
        filter.read_stream(std::string_view(bytes.constData(), size_t(bytes.size())));
        if (numberDates)
            factory.cells.resolveDates([&](size_t xf) { return factory.styles.isDate(xf); }, factory.settings.origin);
    } catch (const TooManyCells&) {
        return Table{{}, {}, msg::TooManyCells.arg(path).arg(kMaxCells), {}};
    } catch (const std::bad_alloc&) {
        return Table{{}, {}, msg::UnpackedTooLarge.arg(path, varkul::store::sizeText(kMaxUnpackedBytes)), {}};
    } catch (const std::exception& e) {
        Table t;
        t.error = msg::NotWhatNamed.arg(path, kind) + QStringLiteral(" (") + QString::fromUtf8(e.what())
            + QStringLiteral(")");
        return t;
    }
    return factory.cells.table();
}

quint32 le32(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray& b, qsizetype at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

}  // namespace

QString zipProblem(const QByteArray& bytes, const QString& name)
{
    // The end-of-central-directory record: 22 bytes and a comment of at most 65,535.
    const qsizetype n = bytes.size();
    qsizetype eocd = -1;
    for (qsizetype i = n - 22; i >= 0 && i >= n - 22 - 65535; --i)
        if (le32(bytes, i) == 0x06054b50u) {
            eocd = i;
            break;
        }
    if (eocd < 0)
        return {};
    const quint64 entries = le16(bytes, eocd + 10);
    const quint64 dirSize = le32(bytes, eocd + 12);
    const quint64 dirOffset = le32(bytes, eocd + 16);
    const QString unpackedTooLarge = msg::UnpackedTooLarge.arg(name, varkul::store::sizeText(kMaxUnpackedBytes));
    // ZIP64 marks: sizes beyond 4 GiB, far over the limit.
    if (entries == 0xffff || dirSize == 0xffffffffu || dirOffset == 0xffffffffu)
        return unpackedTooLarge;
    if (qint64(entries) > kMaxZipEntries)
        return msg::TooManyEntries.arg(name).arg(kMaxZipEntries);
    if (dirOffset + dirSize > quint64(eocd))
        return {};
    quint64 total = 0;
    qsizetype at = qsizetype(dirOffset);
    for (quint64 e = 0; e < entries; ++e) {
        if (at + 46 > eocd || le32(bytes, at) != 0x02014b50u)
            return {};
        const quint64 unpacked = le32(bytes, at + 24);
        if (unpacked == 0xffffffffu || le32(bytes, at + 20) == 0xffffffffu)
            return unpackedTooLarge;
        total += unpacked;
        if (total > quint64(kMaxUnpackedBytes))
            return unpackedTooLarge;
        at += 46 + le16(bytes, at + 28) + le16(bytes, at + 30) + le16(bytes, at + 32);
    }
    return {};
}

Table readXlsx(const QByteArray& bytes, const QString& name)
{
    return readOrcus<orcus::orcus_xlsx>(bytes, name, QStringLiteral("xlsx"), true);
}

Table readOds(const QByteArray& bytes, const QString& name)
{
    return readOrcus<orcus::orcus_ods>(bytes, name, QStringLiteral("ods"), false);
}

Table readXls(QFile& file)
{
    Table t;
    const QString path = file.fileName();
    const void* handle = nullptr;
    // The open file itself, which was checked (a regular file within the limit).
    const QByteArray name = "/proc/self/fd/" + QByteArray::number(file.handle());
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_open(name.constData(), &handle) != FREEXL_OK || freexl_select_active_worksheet(handle, 0) != FREEXL_OK
        || freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        t.error = msg::NotWhatNamed.arg(path, QStringLiteral("xls"));
        return t;
    }
    Cells cells;
    try {
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                    continue;
                switch (v.type) {
                case FREEXL_CELL_INT: cells.set(int(r), c, QString::number(v.value.int_value)); break;
                case FREEXL_CELL_DOUBLE: cells.set(int(r), c, numberText(v.value.double_value)); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME: cells.set(int(r), c, QString::fromUtf8(v.value.text_value)); break;
                default: break;
                }
            }
        }
    } catch (const TooManyCells&) {
        freexl_close(handle);
        t.error = msg::TooManyCells.arg(path).arg(kMaxCells);
        return t;
    }
    freexl_close(handle);
    return cells.table();
}

}  // namespace contacts::import
