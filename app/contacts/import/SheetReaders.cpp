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

#include <zlib.h>

#include <algorithm>
#include <cctype>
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

// Whole numbers below 1e15 in magnitude go through qint64 so they print with no decimal point or
// exponent (9121234567.0 gives "9121234567"). Anything else, including fractions, infinities and
// NaN, uses up to 15 significant digits, so 0.1 stays "0.1" and 1e20 becomes "1e+20".
QString numberText(double v)
{
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

// Thrown by Cells::set when the cell limit is passed. readOrcus and readXls catch it and turn it
// into the too-many-cells message, so it never leaves this file.
struct TooManyCells {};

// Collects the cells of the first sheet; every other sheet is ignored.
struct Cells {
    // Indexed by zero-based sheet row, then column, and grown on demand, so rows can differ in
    // length. A null QString is a slot that was never set. A set cell always holds a non-null
    // string, even when it is empty.
    std::vector<std::vector<QString>> rows;
    // Numbers and cell formats, so a number shown as a date can become one.
    std::unordered_map<quint64, double> numbers;
    // The cell format index per cell key. Only nonzero indexes are stored, because
    // Sheet::set_format drops xf 0.
    std::unordered_map<quint64, size_t> formats;
    // Formats given for a whole rectangle, with both ends inclusive on each axis.
    struct RangeFormat {
        ss::row_t row1, row2;
        ss::col_t col1, col2;
        size_t xf;
    };
    // Kept in arrival order. resolveDates searches it from the back, so a later range wins over an
    // earlier one that covers the same cell.
    std::vector<RangeFormat> rangeFormats;
    // Puts the row in the high 32 bits and the column in the low 32 bits; row 2, column 3 gives
    // 0x0000000200000003. Casting through quint32 first keeps a negative column from spilling into
    // the row bits.
    static quint64 key(ss::row_t r, ss::col_t c) { return (quint64(quint32(r)) << 32) | quint32(c); }

    // Every number whose cell format shows a date becomes that date ("1990/03/08"),
    // counted in days from `origin`.
    template <typename IsDate>
    void resolveDates(const IsDate& isDate, const QDate& origin)
    {
        // Only cells that arrived as numbers are candidates, because set_value records them here
        // next to their text.
        for (const auto& [k, value] : numbers) {
            const auto r = ss::row_t(k >> 32);
            const auto c = ss::col_t(k & 0xffffffffu);
            // A format given for the cell itself takes precedence. Only when there is none is the
            // most recently added range containing the cell used.
            std::optional<size_t> xf;
            if (const auto f = formats.find(k); f != formats.end())
                xf = f->second;
            else
                for (auto it = rangeFormats.rbegin(); it != rangeFormats.rend() && !xf; ++it)
                    if (r >= it->row1 && r <= it->row2 && c >= it->col1 && c <= it->col2)
                        xf = it->xf;
            // A number is left as numberText wrote it when it has no format, when its format is
            // not a date, or when it is non-finite or outside the accepted range.
            if (!xf || !isDate(*xf) || !std::isfinite(value) || value < 1 || value > 2958465)
                continue;
            // floor drops the time of day. 32940.75 counted from 1899-12-30 is 1990-03-08, which
            // replaces the numeric text as "1990/03/08".
            const QDate d = origin.addDays(qint64(std::floor(value)));
            set(r, c, QStringLiteral("%1/%2/%3").arg(d.year()).arg(d.month(), 2, 10, QChar(u'0')).arg(d.day(), 2, 10, QChar(u'0')));
        }
        // The helper data is emptied so it does not outlive the conversion. This makes
        // resolveDates a single pass that belongs after the whole file is read.
        numbers.clear();
        formats.clear();
        rangeFormats.clear();
    }
    // Rows beyond a sheet's last (1,048,576) and columns beyond 1,000 are passed over; a
    // cell beyond kMaxCells throws TooManyCells, which ends the reading.
    void set(ss::row_t r, ss::col_t c, QString v)
    {
        // Out-of-range cells are dropped silently rather than counted. Column 1000 itself is still
        // accepted, so up to 1001 columns are kept.
        if (r < 0 || r >= kMaxRows || c < 0 || c > 1000)
            return;
        // The new slots are null strings, which the cell count below treats as not yet set.
        if (size_t(r) >= rows.size())
            rows.resize(size_t(r) + 1);
        auto& row = rows[size_t(r)];
        if (size_t(c) >= row.size())
            row.resize(size_t(c) + 1);
        // The count grows only the first time a slot is filled, so writing the same cell again, as
        // fill_down_cells or resolveDates do, never counts twice.
        if (row[size_t(c)].isNull() && ++count > kMaxCells)
            throw TooManyCells();
        // Overlong text is cut to kMaxCellChars before it is stored.
        if (v.size() > kMaxCellChars)
            v.truncate(kMaxCellChars);
        // A null value is stored as an empty but non-null string. This marks the slot as set,
        // which is how setUnreadable still claims its cell.
        row[size_t(c)] = v.isNull() ? QString(u""_s) : std::move(v);
    }
    // A cell that is there but cannot be read (a shared string the file lacks): its
    // row is refused, naming the cell, and never taken without it.
    void setUnreadable(ss::row_t r, ss::col_t c)
    {
        // Only the first unreadable cell of a row is recorded, so the message names that cell.
        // Later ones in the same row return at once.
        if (r < 0 || r >= kMaxRows || c < 0 || c > 1000 || unreadable.count(r))
            return;
        QString column;
        // Turns the zero-based column into letters. c = 0 gives "A". c = 27 gives n = 28, which
        // writes 'B', then n = 1, which prepends 'A', giving "AB".
        for (int n = int(c) + 1; n > 0; n = (n - 1) / 26)
            column.prepend(QChar(u'A' + (n - 1) % 26));
        // The row is shown 1-based, so r = 6 and c = 1 are named "B7".
        unreadable[r] = msg::CellUnreadable.arg(column + QString::number(r + 1));
        set(r, c, QString());
    }
    // Maps a zero-based sheet row to the message for its first unreadable cell.
    std::map<ss::row_t, QString> unreadable;
    static constexpr ss::row_t kMaxRows = 1048576;
    // The number of distinct slots set so far, compared with kMaxCells in set.
    qint64 count = 0;
    // Builds the result and consumes the collected rows. Call it after resolveDates.
    Table table()
    {
        Table t;
        t.rows.reserve(qsizetype(rows.size()));
        for (size_t r = 0; r < rows.size(); ++r) {
            // Each row keeps its own length, so a short row yields fewer cells than a long one.
            QStringList cells(rows[r].begin(), rows[r].end());
            // A row counts as blank when every cell is empty after trimming; a row with no cells
            // at all is blank too.
            bool blank = true;
            for (const QString& c : cells)
                blank = blank && c.trimmed().isEmpty();
            const auto bad = unreadable.find(ss::row_t(r));
            // Blank rows are dropped unless they hold an unreadable cell. Such a row must still
            // reach the result so it can be refused.
            if (blank && bad == unreadable.end())
                continue;
            t.rows.append(cells);
            // Sheet row numbers are kept 1-based, so dropped rows leave gaps; kept rows 1, 2 and 4
            // mean row 3 was blank.
            t.rowNumbers.append(int(r + 1));
            if (bad != unreadable.end())
                t.unreadableRows.insert(int(r + 1), bad->second);
        }
        // The rows are freed once copied, so a second call returns an empty table with the
        // empty-file error.
        rows.clear();
        if (t.rows.isEmpty())
            t.error = msg::EmptyFile;
        return t;
    }
};

// Each string's index in `strings` is the id liborcus later passes to Sheet::set_string.
class SharedStrings : public ss::iface::import_shared_strings {
public:
    std::vector<QString> strings;
    QString segments;
    // Every call appends a new entry, even for repeated text. The returned index is that entry's
    // id.
    size_t append(std::string_view s) override
    {
        strings.push_back(QString::fromUtf8(s.data(), qsizetype(s.size())));
        return strings.size() - 1;
    }
    // add behaves exactly like append; duplicates are not merged.
    size_t add(std::string_view s) override { return append(s); }
    // Run formatting is discarded, since only the text of rich strings is used.
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    // The runs of a rich string are joined into one text until commit_segments.
    void append_segment(std::string_view s) override { segments += QString::fromUtf8(s.data(), qsizetype(s.size())); }
    // Stores the joined runs as one string and clears the buffer for the next rich string.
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
        // An index past the collected cell formats is treated as not a date.
        if (xf >= cellFormats_.size())
            return false;
        // The number format id of the cell format, which set_xf_number_format recorded.
        const size_t id = cellFormats_[xf];
        // Built-in date formats (times of day alone are not dates).
        if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
            return true;
        // Otherwise only a code the file defines for that id can make it a date.
        const auto code = codes_.find(id);
        return code != codes_.end() && isDateCode(code->second);
    }

    // The id and code accumulate until commit_number_format stores them as a pair.
    void set_number_format_identifier(size_t id) override { formatId_ = id; }
    void set_number_format_code(std::string_view s) override { formatCode_ = QString::fromUtf8(s.data(), qsizetype(s.size())); }
    // Stores the code under its id, so a later code for the same id replaces the earlier one.
    // Resets both so the next format starts empty. The returned value is a running count.
    size_t commit_number_format() override
    {
        codes_[formatId_] = formatCode_;
        formatId_ = 0;
        formatCode_.clear();
        return formatCount_++;
    }
    // Held until the cell format it belongs to is committed.
    void set_xf_number_format(size_t index) override { xfFormat_ = index; }
    // The position in cellFormats_ is the xf index that Sheet::set_format later reports for a
    // cell.
    size_t commit_cell_xf() override
    {
        cellFormats_.push_back(xfFormat_);
        xfFormat_ = 0;
        return cellFormats_.size() - 1;
    }
    // Style formats and differential formats are not kept. Resetting xfFormat_ keeps their number
    // format from leaking into the next cell format.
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

    // None of the font, fill, border, protection, alignment or style calls matter for finding
    // dates, so they do nothing.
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
        // State for one left-to-right scan. Only day and year decide the result, and a month
        // letter alone never counts.
        bool quoted = false, bracket = false, escaped = false, day = false, year = false;
        for (QChar c : code) {
            // The character after a backslash is skipped whatever it is.
            if (escaped) {
                escaped = false;
                continue;
            }
            // Everything up to the closing double quote is literal text, so the d in 0.00"d" does
            // not count.
            if (quoted) {
                quoted = c != u'"';
                continue;
            }
            // Everything up to ']' is skipped, so [$-409]d-mmm counts only for the d after the
            // bracket.
            if (bracket) {
                bracket = c != u']';
                continue;
            }
            // Lowercased so D and Y count as well. A code such as mm:ss has neither letter and is
            // not a date.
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

    // Custom number format codes keyed by their id.
    std::map<size_t, QString> codes_;
    // The number format id of each cell format, indexed by xf.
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
    // The default origin, used unless the file sets another.
    QDate origin{1899, 12, 30};
    // Called when the file declares its own date system; resolveDates then counts days from this
    // date.
    void set_origin_date(int year, int month, int day) override { origin = QDate(year, month, day); }
    // The grammar is only stored and returned; nothing here uses it.
    void set_default_formula_grammar(ss::formula_grammar_t grammar) override { grammar_ = grammar; }
    ss::formula_grammar_t get_default_formula_grammar() const override { return grammar_; }
    void set_character_set(orcus::character_set_t) override {}

private:
    ss::formula_grammar_t grammar_ = ss::formula_grammar_t::xlsx;
};

class Sheet : public ss::iface::import_sheet {
public:
    // cells is null for every sheet but the first, so calls for the other sheets go through every
    // method without storing anything.
    Sheet(Cells* cells, SharedStrings& strings) : cells_(cells), strings_(strings) {}
    void set_auto(ss::row_t r, ss::col_t c, std::string_view s) override
    {
        if (cells_)
            cells_->set(r, c, QString::fromUtf8(s.data(), qsizetype(s.size())));
    }
    // An id with no collected string marks the cell unreadable, so its row is refused instead of
    // read without that cell.
    void set_string(ss::row_t r, ss::col_t c, ss::string_id_t id) override
    {
        if (cells_ && id < strings_.strings.size())
            cells_->set(r, c, strings_.strings[id]);
        else if (cells_)
            cells_->setUnreadable(r, c);
    }
    // Keeps both the text and the raw number, so resolveDates can later replace the text with a
    // date.
    void set_value(ss::row_t r, ss::col_t c, double v) override
    {
        if (!cells_)
            return;
        cells_->set(r, c, numberText(v));
        cells_->numbers[Cells::key(r, c)] = v;
    }
    // Booleans become the words TRUE and FALSE.
    void set_bool(ss::row_t r, ss::col_t c, bool v) override
    {
        if (cells_)
            cells_->set(r, c, v ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
    // Only the date part is kept. The year is not padded, while month and day are padded to two
    // digits.
    void set_date_time(ss::row_t r, ss::col_t c, int y, int m, int d, int, int, double) override
    {
        if (cells_)
            cells_->set(r, c, QStringLiteral("%1/%2/%3").arg(y).arg(m, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0')));
    }
    // xf 0 stores nothing, so resolveDates falls back to any range format that covers the cell.
    void set_format(ss::row_t r, ss::col_t c, size_t xf) override
    {
        if (cells_ && xf != 0)
            cells_->formats[Cells::key(r, c)] = xf;
    }
    // Ranges are appended as they arrive; resolveDates searches them from the most recent.
    void set_format(ss::row_t r1, ss::col_t c1, ss::row_t r2, ss::col_t c2, size_t xf) override
    {
        if (cells_)
            cells_->rangeFormats.push_back({r1, r2, c1, c2, xf});
    }
    // Copies the text of cell (r, c) into the n cells below it. Nothing happens when that source
    // cell was never stored.
    void fill_down_cells(ss::row_t r, ss::col_t c, ss::row_t n) override
    {
        if (!cells_ || r < 0 || size_t(r) >= cells_->rows.size() || c < 0 || size_t(c) >= cells_->rows[size_t(r)].size())
            return;
        const QString v = cells_->rows[size_t(r)][size_t(c)];
        // Clamps n so the last target row stays below kMaxRows; with r = 1048570 and n = 100, only
        // 5 rows are filled.
        n = std::min(n, Cells::kMaxRows - 1 - r);
        for (ss::row_t i = 1; i <= n; ++i)
            cells_->set(r + i, c, v);
    }
    // Always reports the full sheet size of 1,048,576 rows by 16,384 columns.
    ss::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

private:
    Cells* cells_;   // null for every sheet but the first
    SharedStrings& strings_;
};

// Cell references in A1 form ("B7", "$B$7", "A1:C9"), as the .xlsx reader resolves them.
class References : public ss::iface::import_reference_resolver {
public:
    // Letters accumulate in base 26 and digits in base 10, while '$' is skipped. "$B$7" gives
    // column 2 and row 7, returned zero-based as row 6, column 1. Any other character throws
    // invalid_argument, which readOrcus reports as a file that is not what its name says.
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
        // The sheet stays 0 whatever the reference names.
        out.row = row - 1;
        out.column = col - 1;
        return out;
    }
    ss::src_range_t resolve_range(std::string_view r) override
    {
        // With no colon both ends are the same cell. "A1:C9" gives (0,0) to (8,2).
        const size_t colon = r.find(':');
        const ss::src_address_t first = resolve_address(r.substr(0, colon));
        return {first, colon == std::string_view::npos ? first : resolve_address(r.substr(colon + 1))};
    }
};

class Factory : public ss::iface::import_factory {
public:
    // Public so readOrcus can resolve dates and build the table from it after the filter has
    // finished.
    Cells cells;
    Styles styles;
    GlobalSettings settings;
    // Every reference context gets the same A1 resolver.
    ss::iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override
    {
        return &references_;
    }
    ss::iface::import_shared_strings* get_shared_strings() override { return &strings_; }
    ss::iface::import_styles* get_styles() override { return &styles; }
    ss::iface::import_global_settings* get_global_settings() override { return &settings; }
    ss::iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override
    {
        // Only the sheet with index 0 gets the Cells; all others are created with null and are
        // read but discarded.
        sheets_.push_back({std::string(name), std::make_unique<Sheet>(index == 0 ? &cells : nullptr, strings_)});
        return sheets_.back().second.get();
    }
    // The first sheet with that exact name, or null.
    ss::iface::import_sheet* get_sheet(std::string_view name) override
    {
        for (auto& s : sheets_)
            if (s.first == name)
                return s.second.get();
        return nullptr;
    }
    // Null for an index outside the sheets appended so far.
    ss::iface::import_sheet* get_sheet(ss::sheet_t index) override
    {
        return index >= 0 && size_t(index) < sheets_.size() ? sheets_[size_t(index)].second.get() : nullptr;
    }
    // Nothing to do, since the table is built by readOrcus afterwards.
    void finalize() override {}

private:
    SharedStrings strings_;
    References references_;
    std::vector<std::pair<std::string, std::unique_ptr<Sheet>>> sheets_;
};

// Declared here so the zip helpers can use them; they are defined at the end of this namespace.
quint32 le32(const QByteArray& b, qsizetype at);
quint16 le16(const QByteArray& b, qsizetype at);
qsizetype endOfCentralDirectory(const QByteArray& bytes);

// --- zip entries as other tools write them ------------------------------------------
// Some parts liborcus reads only in the form office suites write them; those are
// rewritten before it reads the file: the zip is rebuilt with the rewritten parts
// stored uncompressed and every other entry copied as it is.

struct ZipEntry {
    // The name and header fields as read from the central directory, which writeZip writes back
    // unchanged.
    QByteArray name;
    quint16 flags = 0, method = 0, time = 0, date = 0;
    quint32 crc = 0, unpacked = 0;
    // Stored as bytes; unpackEntry inflates them.
    QByteArray data;   // as stored in the zip (deflated when method is 8)
};

// The entries of a zip by its central directory; nullopt when it cannot be read so.
std::optional<std::vector<ZipEntry>> zipEntries(const QByteArray& bytes)
{
    // Fails when no end record is found, which includes anything too short to be a zip.
    const qsizetype eocd = endOfCentralDirectory(bytes);
    if (eocd < 0)
        return std::nullopt;
    // The total entry count and the directory offset, both read from the end record.
    const quint32 entries = le16(bytes, eocd + 10);
    qsizetype at = le32(bytes, eocd + 16);
    std::vector<ZipEntry> out;
    for (quint32 e = 0; e < entries; ++e) {
        // Each directory record must start with the central-header signature and fit before the
        // end record; one bad record rejects the whole zip.
        if (at < 0 || at + 46 > eocd || le32(bytes, at) != 0x02014b50u)
            return std::nullopt;
        ZipEntry z;
        z.flags = le16(bytes, at + 8) & ~0x0008;   // sizes are in the new local header
        z.method = le16(bytes, at + 10);
        z.time = le16(bytes, at + 12);
        z.date = le16(bytes, at + 14);
        z.crc = le32(bytes, at + 16);
        // The sizes come from the central directory, not the local header.
        const quint32 packed = le32(bytes, at + 20);
        z.unpacked = le32(bytes, at + 24);
        // Name length and local header offset, taken from the central record.
        const qsizetype nameLength = le16(bytes, at + 28);
        const qsizetype local = le32(bytes, at + 42);
        if (at + 46 + nameLength > eocd || local + 30 > eocd || le32(bytes, local) != 0x04034b50u)
            return std::nullopt;
        z.name = bytes.mid(at + 46, nameLength);
        // The data follows the 30-byte local header plus that header's own name and extra field,
        // whose lengths can differ from those in the central record.
        const qsizetype data = local + 30 + le16(bytes, local + 26) + le16(bytes, local + 28);
        // Data running past the end record rejects the zip.
        if (data + qint64(packed) > eocd)
            return std::nullopt;
        z.data = bytes.mid(data, packed);
        out.push_back(std::move(z));
        // Moves to the next record: the 46 fixed bytes, then the name, the extra field and the
        // comment.
        at += 46 + nameLength + le16(bytes, at + 30) + le16(bytes, at + 32);
    }
    return out;
}

// The unpacked contents of an entry; nullopt for a method other than stored or
// deflated, and for data that does not unpack to the size the directory gives.
std::optional<QByteArray> unpackEntry(const ZipEntry& z)
{
    // Stored data is returned as it is, without a CRC check.
    if (z.method == 0)
        return z.data;
    // Only deflate is handled. The declared size is checked against kMaxUnpackedBytes before the
    // output buffer is allocated.
    if (z.method != 8 || qint64(z.unpacked) > kMaxUnpackedBytes)
        return std::nullopt;
    QByteArray out(qsizetype(z.unpacked), Qt::Uninitialized);
    z_stream zs{};
    // Negative window bits select raw deflate, with no zlib header, which is the form zip entries
    // use.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data.constData()));
    zs.avail_in = uInt(z.data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    // A single call with an output buffer exactly the declared size. Data that would unpack larger
    // cannot reach Z_STREAM_END.
    const int result = inflate(&zs, Z_FINISH);
    // Both the end of the stream and the exact declared size are required.
    const bool whole = result == Z_STREAM_END && zs.total_out == z.unpacked;
    inflateEnd(&zs);
    if (!whole)
        return std::nullopt;
    return out;
}

// Writes each entry with its local header followed by its data, then the central directory, then
// the end record.
QByteArray writeZip(const std::vector<ZipEntry>& entries)
{
    // Little-endian writers: u16 emits the low byte first, and u32 writes two u16 halves, low half
    // first.
    auto u16 = [](QByteArray& b, quint32 v) { b.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](QByteArray& b, quint32 v) { u16(b, v & 0xffff); u16(b, v >> 16); };
    QByteArray zip, dir;
    for (const ZipEntry& z : entries) {
        // Where this entry's local header begins; the central record points back to it.
        const quint32 offset = quint32(zip.size());
        // These fields come in the same order in the local and the central header, so both share
        // this writer. The packed size is the size of the stored data.
        auto common = [&](QByteArray& b) {
            u16(b, 20); u16(b, z.flags); u16(b, z.method); u16(b, z.time); u16(b, z.date);
            u32(b, z.crc); u32(b, quint32(z.data.size())); u32(b, z.unpacked); u16(b, quint32(z.name.size()));
        };
        u32(zip, 0x04034b50);
        common(zip);
        // The local header's extra field length is zero.
        u16(zip, 0);
        zip += z.name;
        zip += z.data;
        u32(dir, 0x02014b50);
        // The central record adds a version-made-by field before the shared fields.
        u16(dir, 20);
        common(dir);
        // Extra length, comment length, disk number, internal and external attributes are all
        // zero, followed by the local header offset.
        u16(dir, 0); u16(dir, 0); u16(dir, 0); u16(dir, 0); u32(dir, 0); u32(dir, offset);
        dir += z.name;
    }
    // The directory starts right after the last entry's data.
    const quint32 dirOffset = quint32(zip.size());
    zip += dir;
    // The end record gives disk numbers 0, the entry count twice, the directory size, its offset
    // and an empty comment.
    u32(zip, 0x06054b50); u16(zip, 0); u16(zip, 0);
    u16(zip, quint32(entries.size())); u16(zip, quint32(entries.size()));
    u32(zip, quint32(dir.size())); u32(zip, dirOffset); u16(zip, 0);
    return zip;
}

// The entries of a zip, to change some parts before liborcus reads it.
class ZipParts {
public:
    // Owns its entries, which put changes in place.
    explicit ZipParts(std::vector<ZipEntry> entries) : entries_(std::move(entries)) {}
    const std::vector<ZipEntry>& entries() const { return entries_; }
    // Exact name match; the first match wins, and -1 means not found.
    qsizetype find(const QByteArray& name) const
    {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].name == name)
                return qsizetype(i);
        return -1;
    }
    // Unpacks again on every call; nothing is cached.
    std::optional<QByteArray> contents(qsizetype i) const { return unpackEntry(entries_[size_t(i)]); }
    // Replaces (or, for i = -1, adds as `name`) an entry's contents, stored uncompressed.
    void put(qsizetype i, QByteArray data, const QByteArray& name = {})
    {
        // With i = -1 a new entry is appended with zeroed fields apart from its name and a fixed
        // date value, and then filled in like any other.
        if (i < 0) {
            entries_.push_back(ZipEntry{name, 0, 0, 0x0000, 0x0021, 0, 0, {}});
            i = qsizetype(entries_.size() - 1);
        }
        ZipEntry& z = entries_[size_t(i)];
        // Replaced contents are always stored uncompressed, with their size and CRC taken from the
        // new bytes.
        z.method = 0;
        z.data = std::move(data);
        z.unpacked = quint32(z.data.size());
        z.crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(z.data.constData()), uInt(z.data.size())));
        // Marks the zip so callers know to rebuild it with writeZip rather than return the
        // original bytes.
        changed_ = true;
    }
    bool changed() const { return changed_; }

private:
    std::vector<ZipEntry> entries_;
    bool changed_ = false;
};

// The value of attribute `name` in the element that starts at `at`; empty when it has none.
QByteArray attribute(const QByteArray& xml, qsizetype at, const QByteArray& name)
{
    // The attribute search stops at the first '>' after `at`; with no '>' at all it runs to the
    // end.
    const qsizetype end = xml.indexOf('>', at);
    for (qsizetype a = xml.indexOf(name + '=', at); a >= 0 && (end < 0 || a < end); a = xml.indexOf(name + '=', a + 1)) {
        // The match must be preceded by whitespace, so a search for Type= skips ContentType=.
        if (!std::isspace(uchar(xml[a - 1])))
            continue;
        const qsizetype value = a + name.size() + 1;
        // An unquoted value gives an empty result.
        if (value >= xml.size() || (xml[value] != '"' && xml[value] != '\''))
            return {};
        // The value runs up to the next matching quote; either quote kind is accepted.
        return xml.mid(value + 1, xml.indexOf(xml[value], value + 1) - value - 1);
    }
    return {};
}

// The part a relationship target names, from the folder of the part the .rels speaks for.
QByteArray resolvePart(const QByteArray& folder, const QByteArray& target)
{
    // Empty pieces are dropped, so folder "xl/" becomes ["xl"].
    QList<QByteArray> parts = folder.split('/');
    parts.removeAll(QByteArray());
    // ".." drops the last folder, never going above the top, while "." and empty pieces are
    // ignored. Folder "xl/" with target "sharedStrings.xml" gives "xl/sharedStrings.xml".
    for (const QByteArray& p : target.split('/')) {
        if (p == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (!p.isEmpty() && p != ".") {
            parts.append(p);
        }
    }
    return parts.join('/');
}

// .xlsx relationship targets as absolute part names ("/xl/worksheets/sheet1.xml",
// as openpyxl and many exporters write them) become relative to the part that
// names them ("worksheets/sheet1.xml" from xl/workbook.xml), as liborcus wants them.
std::optional<QByteArray> relativeTargets(const QByteArray& relsName, const QByteArray& xml)
{
    // "xl/_rels/workbook.xml.rels" speaks for a part in "xl/".
    const qsizetype rels = relsName.lastIndexOf("_rels/");
    // A name with no "_rels/" folder is left alone.
    if (rels < 0)
        return std::nullopt;
    // The folder the .rels speaks for ("xl/"), and its depth as a count of slashes (1).
    const QByteArray base = relsName.left(rels);
    const qsizetype depth = base.count('/');
    QByteArray out;
    bool changed = false;
    qsizetype from = 0;
    // Each Target= is handled in turn. The text up to and including its opening quote is copied,
    // and only absolute quoted values are rewritten.
    for (qsizetype at = xml.indexOf("Target=", from); at >= 0 && at + 8 < xml.size(); at = xml.indexOf("Target=", from)) {
        const char quote = xml[at + 7];
        const qsizetype value = at + 8;
        const qsizetype end = xml.indexOf(quote, value);
        out += xml.mid(from, value - from);
        from = value;
        if ((quote != '"' && quote != '\'') || end < 0 || xml[value] != '/')
            continue;
        // The leading '/' is dropped.
        QByteArray target = xml.mid(value + 1, end - value - 1);
        // Inside the base folder the prefix is stripped, so "/xl/worksheets/sheet1.xml" becomes
        // "worksheets/sheet1.xml". Elsewhere "../" is prepended once per level, so
        // "/docProps/core.xml" from xl/ becomes "../docProps/core.xml". For the root _rels/.rels
        // the base is empty, so "/xl/workbook.xml" becomes "xl/workbook.xml".
        if (target.startsWith(base))
            target = target.mid(base.size());
        else
            for (qsizetype i = 0; i < depth; ++i)
                target.prepend("../");
        out += target;
        // The closing quote and the rest of the element are copied on the next pass.
        from = end;
        changed = true;
    }
    // nullopt keeps the entry untouched, so the zip counts as changed only when a target really
    // was rewritten.
    if (!changed)
        return std::nullopt;
    out += xml.mid(from);
    return out;
}

// Text cells liborcus passes over: inline strings (t="inlineStr" with <is><t>…</t></is>
// or rich runs <is><r><t>…</t></r></is>, as openpyxl's streaming writer and many
// exporters write them) and a formula's text result (t="str" with <v>…</v>) become
// shared strings. `strings` gets their <si> items, numbered from `first`. A shared
// string cell whose number is not below `known` (the file's own strings) names a string
// the file lacks: it gets a number no string has, so it stays unreadable (and its row
// refused) rather than reading one of the added strings. nullopt when nothing changes.
std::optional<QByteArray> inlineToShared(const QByteArray& xml, qsizetype known, qsizetype first, QByteArray& strings)
{
    // Written in place of an out-of-range shared string index.
    static const QByteArray kNoString = "4294967295";
    const QByteArrayView all(xml);
    QByteArray out;
    // `from` is how far the input has been copied to the output, `search` is where the next cell
    // is looked for, and `added` is how many strings this sheet has contributed.
    qsizetype from = 0, search = 0, added = 0;
    bool changed = false;
    // The text between `open` and `close` inside the cell's body, after `from`; -1 when absent.
    const auto inside = [&](qsizetype bodyStart, qsizetype bodyEnd, QByteArrayView open, QByteArrayView close,
                            qsizetype* begin) {
        // The opening tag must start before bodyEnd and the closing tag must end at or before it;
        // otherwise -1. On success *begin points just past the opening tag.
        const qsizetype o = xml.indexOf(open, bodyStart);
        if (o < 0 || o >= bodyEnd)
            return qsizetype(-1);
        const qsizetype c = xml.indexOf(close, o);
        if (c < 0 || c > bodyEnd)
            return qsizetype(-1);
        *begin = o + open.size();
        return c;
    };
    // Walks every cell start tag in document order.
    for (qsizetype at = xml.indexOf("<c ", search); at >= 0; at = xml.indexOf("<c ", search)) {
        const qsizetype tagEnd = xml.indexOf('>', at);
        if (tagEnd < 0)
            break;
        search = tagEnd + 1;
        // Self-closing cells are skipped.
        if (xml[tagEnd - 1] == '/')
            continue;   // an empty cell
        // The type attribute must lie inside this start tag; cells without one are left as they
        // are.
        const qsizetype t = xml.indexOf(" t=", at);
        if (t < 0 || t > tagEnd || t + 4 >= tagEnd)
            continue;
        const char quote = xml[t + 3];
        const qsizetype typeEnd = xml.indexOf(quote, t + 4);
        if ((quote != '"' && quote != '\'') || typeEnd < 0 || typeEnd > tagEnd)
            continue;
        const QByteArrayView type = all.sliced(t + 4, typeEnd - t - 4);
        // Only inline strings, formula text results and shared strings are handled; numbers,
        // booleans and other types stay as they are.
        if (type != "inlineStr" && type != "str" && type != "s")
            continue;
        // The end of the cell's body; with none the rest of the sheet is left unchanged.
        const qsizetype close = xml.indexOf("</c>", tagEnd);
        if (close < 0)
            break;
        qsizetype begin = 0;
        // With known = 5, a cell holding <v>7</v> has its index replaced by the marker, while
        // <v>3</v> stays. A value that does not parse is left as it is.
        if (type == "s") {
            const qsizetype end = inside(tagEnd, close, "<v>", "</v>", &begin);
            bool ok = false;
            const qint64 index = end >= 0 ? all.sliced(begin, end - begin).trimmed().toLongLong(&ok) : 0;
            if (!ok || index < known)
                continue;
            // Only the index text is swapped; the remainder of the cell, from </v> on, is copied
            // on a later pass.
            out.append(all.sliced(from, begin - from)).append(kNoString);
            from = end;
            search = from;
            changed = true;
            continue;
        }
        // An inline <is> body already has the shape of a shared-string item, with a <t> or <r>
        // runs, so it is reused as the <si> body. A text result gets wrapped in a <t>. The text is
        // copied as raw XML, so escaped characters stay escaped.
        const bool inlineString = type == "inlineStr";
        const qsizetype end = inlineString ? inside(tagEnd, close, "<is>", "</is>", &begin)
                                           : inside(tagEnd, close, "<v>", "</v>", &begin);
        if (end < 0)
            continue;
        if (inlineString)
            strings.append("<si>").append(all.sliced(begin, end - begin)).append("</si>");
        else
            strings.append("<si><t xml:space=\"preserve\">").append(all.sliced(begin, end - begin)).append("</t></si>");
        // Reserves room on the first change, with an eighth extra for the added markup.
        if (out.isEmpty())
            out.reserve(xml.size() + xml.size() / 8);
        // Keeps the start tag up to " t=", writes t="s", then keeps the attributes after the old
        // value's closing quote.
        out.append(all.sliced(from, t - from)).append(" t=\"s\"").append(all.sliced(typeEnd + 1, tagEnd - typeEnd - 1));
        // The whole body, including any formula, becomes just the new index. With first = 3 the
        // first converted cell gets <v>3</v> and the next gets <v>4</v>.
        out.append("><v>").append(QByteArray::number(first + added)).append("</v></c>");
        // Copying and searching resume after this cell's </c>.
        from = close + 4;
        search = from;
        ++added;
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    out.append(all.sliced(from));
    return out;
}

// An .xlsx as liborcus reads it: relative relationship targets, and inline text
// cells as shared strings (added to the file's shared strings part, or to a new one).
QByteArray prepareXlsx(const QByteArray& bytes)
{
    // A zip whose directory cannot be walked is passed on unchanged, so liborcus reports it
    // itself.
    auto read = zipEntries(bytes);
    if (!read)
        return bytes;
    ZipParts zip(std::move(*read));
    // Every .rels is made relative first; the shared-strings lookup below relies on this when it
    // resolves the target with resolvePart.
    for (qsizetype i = 0; i < qsizetype(zip.entries().size()); ++i) {
        const QByteArray name = zip.entries()[size_t(i)].name;
        if (!name.endsWith(".rels"))
            continue;
        if (const auto xml = zip.contents(i))
            if (auto relative = relativeTargets(name, *xml))
                zip.put(i, std::move(*relative));
    }

    // The workbook's relationships name its shared strings part.
    qsizetype relsAt = -1;
    // The first entry ending in _rels/workbook.xml.rels is taken.
    for (qsizetype i = 0; i < qsizetype(zip.entries().size()) && relsAt < 0; ++i)
        if (zip.entries()[size_t(i)].name.endsWith("_rels/workbook.xml.rels"))
            relsAt = i;
    if (relsAt < 0)
        return zip.changed() ? writeZip(zip.entries()) : bytes;
    const QByteArray relsName = zip.entries()[size_t(relsAt)].name;
    // The folder of the workbook ("xl/"), under which its sheets and shared strings are looked
    // for.
    const QByteArray folder = relsName.left(relsName.lastIndexOf("_rels/"));
    std::optional<QByteArray> rels = zip.contents(relsAt);
    if (!rels)
        return zip.changed() ? writeZip(zip.entries()) : bytes;
    QByteArray stringsName;
    // When several relationships are of the shared-strings type, the last one wins.
    for (qsizetype at = rels->indexOf("<Relationship "); at >= 0; at = rels->indexOf("<Relationship ", at + 1))
        if (attribute(*rels, at, "Type").endsWith("/sharedStrings"))
            stringsName = resolvePart(folder, attribute(*rels, at, "Target"));
    // Most files have no inline text cell: their sheets are passed on as they are.
    std::vector<qsizetype> sheets;
    bool inlineCells = false;
    for (qsizetype i = 0; i < qsizetype(zip.entries().size()); ++i) {
        const QByteArray& name = zip.entries()[size_t(i)].name;
        if (!name.startsWith(folder + "worksheets/") || !name.endsWith(".xml"))
            continue;
        sheets.push_back(i);
        if (!inlineCells)
            if (const auto xml = zip.contents(i))
                inlineCells = xml->contains("\"inlineStr\"") || xml->contains("'inlineStr'") ||
                              xml->contains(" t=\"str\"") || xml->contains(" t='str'");
    }
    if (!inlineCells)
        return zip.changed() ? writeZip(zip.entries()) : bytes;
    // An empty name or a missing part means the file has no shared strings to extend.
    const qsizetype stringsAt = stringsName.isEmpty() ? -1 : zip.find(stringsName);
    QByteArray sst;
    if (stringsAt >= 0)
        sst = zip.contents(stringsAt).value_or(QByteArray());
    // The file's own item count, taking items written as <si>, as <si with attributes, and as
    // self-closing.
    const qsizetype known = sst.count("<si>") + sst.count("<si ") + sst.count("<si/>");
    // Prefixed element names count as zero items, so this case is left alone rather than risk
    // misnumbering.
    if (known == 0 && sst.contains(":si"))
        return zip.changed() ? writeZip(zip.entries()) : bytes;   // prefixed names: left as they are
    // The id for the next added string. It continues across sheets, so the strings of a later
    // sheet follow those of an earlier one.
    qsizetype count = known;

    QByteArray added;
    for (const qsizetype i : sheets) {
        const auto xml = zip.contents(i);
        if (!xml)
            continue;
        QByteArray strings;
        if (auto shared = inlineToShared(*xml, known, count, strings)) {
            zip.put(i, std::move(*shared));
            // Adds the count of items this sheet contributed.
            count += strings.count("<si>");
            added += strings;
        }
    }
    if (added.isEmpty())
        return zip.changed() ? writeZip(zip.entries()) : bytes;

    // The added items go before the last </sst>.
    if (stringsAt >= 0 && sst.contains("</sst>")) {
        sst.insert(sst.lastIndexOf("</sst>"), added);
        zip.put(stringsAt, sst);
    } else if (stringsAt >= 0 && sst.contains("<sst")) {
        const qsizetype end = sst.indexOf("/>", sst.indexOf("<sst"));
        sst.replace(end, 2, ">" + added + "</sst>");
        zip.put(stringsAt, sst);
    } else {
        // No shared strings yet: a part of its own, linked from the workbook and typed.
        const QByteArray part = folder + "varkulSharedStrings.xml";
        // A new part is written, named relative to the workbook folder, with the added items.
        zip.put(-1,
                "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + added + "</sst>",
                part);
        // The new relationship goes before the last </Relationships>, with its target relative to
        // the workbook folder.
        rels->insert(rels->lastIndexOf("</Relationships>"),
                     "<Relationship Id=\"varkulStrings\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
                     "2006/relationships/sharedStrings\" Target=\"varkulSharedStrings.xml\"/>");
        zip.put(relsAt, *rels);
        // The content type override is added only when [Content_Types].xml exists and has a
        // closing </Types>.
        const qsizetype typesAt = zip.find("[Content_Types].xml");
        if (auto types = typesAt >= 0 ? zip.contents(typesAt) : std::nullopt; types && types->contains("</Types>")) {
            types->insert(types->lastIndexOf("</Types>"),
                          "<Override PartName=\"/" + part + "\" ContentType=\"application/vnd.openxmlformats-"
                          "officedocument.spreadsheetml.sharedStrings+xml\"/>");
            zip.put(typesAt, *types);
        }
    }
    // At least one sheet was rewritten by this point, so the zip is always rebuilt.
    return writeZip(zip.entries());
}

// .ods spaces written as <text:s/> or <text:s text:c="3"/> (LibreOffice and other
// producers write every space after the first that way) and tabs (<text:tab/>) become
// spaces in content.xml, which liborcus would drop.
QByteArray prepareOds(const QByteArray& bytes)
{
    auto read = zipEntries(bytes);
    if (!read)
        return bytes;
    ZipParts zip(std::move(*read));
    // Only content.xml is rewritten; without it the bytes are returned unchanged.
    const qsizetype at = zip.find("content.xml");
    const auto xml = at >= 0 ? zip.contents(at) : std::nullopt;
    if (!xml)
        return bytes;
    QByteArray out;
    qsizetype from = 0, search = 0;
    // Walks every element in the text namespace, reading its local name from letters, digits and
    // '-'.
    for (qsizetype open = xml->indexOf("<text:", search); open >= 0; open = xml->indexOf("<text:", search)) {
        qsizetype n = open + 6;
        while (n < xml->size() && (std::isalnum(uchar(xml->at(n))) || xml->at(n) == '-'))
            ++n;
        search = n;
        const QByteArray element = xml->mid(open + 6, n - open - 6);
        const qsizetype close = xml->indexOf('>', n);
        // Only self-closing s and tab elements are replaced; others, such as text:span, are copied
        // as they are.
        if ((element != "s" && element != "tab") || close < 0 || xml->at(close - 1) != '/')
            continue;
        if (out.isEmpty())
            out.reserve(xml->size());
        out += xml->mid(from, open - from);
        // One space by default. For s, text:c gives the count, clamped to 1 up to kMaxCellChars,
        // so <text:s text:c="3"/> becomes three spaces; a tab becomes one space.
        qsizetype count = 1;
        if (element == "s") {
            bool ok = false;
            const qsizetype c = attribute(*xml, open, "text:c").toLongLong(&ok);
            if (ok)
                count = std::clamp<qsizetype>(c, 1, kMaxCellChars);
        }
        out += QByteArray(count, ' ');
        from = close + 1;
        search = from;
    }
    // from is still 0 only when nothing was replaced, and then the original bytes are returned.
    if (from == 0)
        return bytes;
    out += xml->mid(from);
    zip.put(at, std::move(out));
    return writeZip(zip.entries());
}

// numberDates: numbers whose cell format shows a date become that date (.xlsx
// keeps dates as numbers; .ods gives them as dates already).
template <typename Filter>
Table readOrcus(const QByteArray& original, const QString& path, const QString& kind, bool numberDates,
                QByteArray (*prepare)(const QByteArray&))
{
    // The declared sizes and entry count are checked on the original bytes before anything is
    // unpacked.
    if (const QString problem = zipProblem(original, path); !problem.isEmpty())
        return Table{{}, {}, problem, {}, {}};
    // Declared outside the try so the cells read are still there after the filter returns.
    Factory factory;
    try {
        // Rewriting the zip happens inside the try, so allocation failures while rebuilding are
        // also reported as too large.
        const QByteArray bytes = prepare(original);
        Filter filter(&factory);
        filter.read_stream(std::string_view(bytes.constData(), size_t(bytes.size())));
        // Resolved only after the whole read, when every cell format and the date origin are
        // known.
        if (numberDates)
            factory.cells.resolveDates([&](size_t xf) { return factory.styles.isDate(xf); }, factory.settings.origin);
    } catch (const TooManyCells&) {
        return Table{{}, {}, msg::TooManyCells.arg(path).arg(kMaxCells), {}, {}};
    } catch (const std::bad_alloc&) {
        return Table{{}, {}, msg::UnpackedTooLarge.arg(path, varkul::store::sizeText(kMaxUnpackedBytes)), {}, {}};
    } catch (const std::exception& e) {
        Table t;
        t.error = msg::NotWhatNamed.arg(path, kind) + QStringLiteral(" (") + QString::fromUtf8(e.what())
            + QStringLiteral(")");
        return t;
    }
    return factory.cells.table();
}

qsizetype endOfCentralDirectory(const QByteArray& bytes)
{
    // The end-of-central-directory record: 22 bytes and a comment of at most 65,535.
    const qsizetype n = bytes.size();
    // Scans backwards from the last place a 22-byte record fits, over at most a 65,535-byte
    // comment; the match nearest the end wins. Input shorter than 22 bytes never enters the loop
    // and gives -1.
    for (qsizetype i = n - 22; i >= 0 && i >= n - 22 - 65535; --i)
        if (le32(bytes, i) == 0x06054b50u)
            return i;
    return -1;
}

quint32 le32(const QByteArray& b, qsizetype at)
{
    // Reads four bytes little-endian starting at `at`.
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 le16(const QByteArray& b, qsizetype at)
{
    // Reads two bytes little-endian starting at `at`.
    const auto* p = reinterpret_cast<const uchar*>(b.constData() + at);
    return quint16(p[0] | p[1] << 8);
}

}  // namespace

// Judges a zip from its declared sizes alone, before anything is unpacked. An empty result means
// no objection, which includes input that is not a zip or whose directory cannot be walked; the
// reader is left to report those.
QString zipProblem(const QByteArray& bytes, const QString& name)
{
    const qsizetype eocd = endOfCentralDirectory(bytes);
    // No end record means not a zip, so nothing is reported here.
    if (eocd < 0)
        return {};
    const quint64 entries = le16(bytes, eocd + 10);
    const quint64 dirSize = le32(bytes, eocd + 12);
    const quint64 dirOffset = le32(bytes, eocd + 16);
    const QString unpackedTooLarge = msg::UnpackedTooLarge.arg(name, varkul::store::sizeText(kMaxUnpackedBytes));
    // ZIP64 marks: sizes beyond 4 GiB, far over the limit.
    if (entries == 0xffff || dirSize == 0xffffffffu || dirOffset == 0xffffffffu)
        return unpackedTooLarge;
    // Too many entries is refused before the directory is walked.
    if (qint64(entries) > kMaxZipEntries)
        return msg::TooManyEntries.arg(name).arg(kMaxZipEntries);
    // A directory that does not fit before the end record is left to the reader.
    if (dirOffset + dirSize > quint64(eocd))
        return {};
    quint64 total = 0;
    qsizetype at = qsizetype(dirOffset);
    for (quint64 e = 0; e < entries; ++e) {
        if (at + 46 > eocd || le32(bytes, at) != 0x02014b50u)
            return {};
        // Sums the declared unpacked sizes and stops as soon as the total exceeds
        // kMaxUnpackedBytes. A size of all ones marks a ZIP64 entry and is refused outright.
        const quint64 unpacked = le32(bytes, at + 24);
        if (unpacked == 0xffffffffu || le32(bytes, at + 20) == 0xffffffffu)
            return unpackedTooLarge;
        total += unpacked;
        if (total > quint64(kMaxUnpackedBytes))
            return unpackedTooLarge;
        // Moves past the 46 fixed bytes, the name, the extra field and the comment.
        at += 46 + le16(bytes, at + 28) + le16(bytes, at + 30) + le16(bytes, at + 32);
    }
    return {};
}

Table readXlsx(const QByteArray& bytes, const QString& name)
{
    // .xlsx gets its rewrites from prepareXlsx, and date-formatted numbers are turned into dates.
    return readOrcus<orcus::orcus_xlsx>(bytes, name, QStringLiteral("xlsx"), true, prepareXlsx);
}

Table readOds(const QByteArray& bytes, const QString& name)
{
    // .ods gets its space and tab rewrite, and no date resolving, since its dates already arrive
    // as dates.
    return readOrcus<orcus::orcus_ods>(bytes, name, QStringLiteral("ods"), false, prepareOds);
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
    // Failing to open, to select the first sheet or to read its size all give the same wrong-kind
    // error. The handle is closed when it was opened.
    if (freexl_open(name.constData(), &handle) != FREEXL_OK || freexl_select_active_worksheet(handle, 0) != FREEXL_OK
        || freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) {
        if (handle)
            freexl_close(handle);
        t.error = msg::NotWhatNamed.arg(path, QStringLiteral("xls"));
        return t;
    }
    // Only set and table are used here; dates come from freexl as text, so resolveDates is never
    // needed.
    Cells cells;
    try {
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                // A cell freexl cannot read is skipped and stays empty.
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                    continue;
                switch (v.type) {
                case FREEXL_CELL_INT: cells.set(int(r), c, QString::number(v.value.int_value)); break;
                case FREEXL_CELL_DOUBLE: cells.set(int(r), c, numberText(v.value.double_value)); break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                // All text and date or time kinds are taken as the UTF-8 text freexl returns.
                case FREEXL_CELL_TIME: cells.set(int(r), c, QString::fromUtf8(v.value.text_value)); break;
                // Any other type, such as an empty cell, stores nothing.
                default: break;
                }
            }
        }
    } catch (const TooManyCells&) {
        // The handle is closed before the cell limit error is returned.
        freexl_close(handle);
        t.error = msg::TooManyCells.arg(path).arg(kMaxCells);
        return t;
    }
    freexl_close(handle);
    return cells.table();
}

}  // namespace contacts::import
