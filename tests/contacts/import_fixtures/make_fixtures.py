#!/usr/bin/env python3
"""Writes the sample member files the import tests read (run from this folder)."""
import sys
import zipfile
from datetime import date

HEADER = ["نام", "نام خانوادگی", "شماره همراه", "تاریخ تولد"]
# name, family, number (text or float as a sheet stores it), birthday
ROWS = [
    ["علی", "رضایی", 9121234567.0, "03/08"],        # leading 0 lost, gets it back
    ["مریم", "احمدی", "۰۹۳۵۱۱۱۲۲۳۳", "1360/06/31"],  # Persian digits, year first
    ["رضا", "کریمی", 9121234567.0, ""],              # same number as row 2
    ["سارا", "", "0912 555 66 77", "07/31"],         # 31st day of month 7
    ["", "", "", ""],                                # blank row, skipped
    ["نیما", "موسوی", "+989127778899", ""],
]

def csv_1256():
    lines = [",".join(HEADER)]
    for r in ROWS[:4]:
        n = r[2]
        n = "9.12E+09" if r is ROWS[2] else (("%d" % n) if isinstance(n, float) else n)
        lines.append(",".join([r[0], r[1], n, r[3]]))
    lines.append('"نیما, جان",موسوی,+989127778899,')
    # Windows-1256 has the Arabic yeh and kaf, and no Persian digits.
    text = ("\r\n".join(lines) + "\r\n").translate(str.maketrans("یک۰۱۲۳۴۵۶۷۸۹", "يك0123456789"))
    open("excel_1256.csv", "wb").write(text.encode("cp1256"))

def col(i):
    return "ABCDEFGH"[i]

def xlsx():
    strings = []
    def sid(s):
        if s not in strings:
            strings.append(s)
        return strings.index(s)
    rows_xml = []
    for ri, row in enumerate([HEADER] + ROWS, start=1):
        cells = []
        for ci, v in enumerate(row):
            ref = "%s%d" % (col(ci), ri)
            if isinstance(v, float):
                cells.append('<c r="%s"><v>%s</v></c>' % (ref, repr(v)))
            elif v != "":
                cells.append('<c r="%s" t="s"><v>%d</v></c>' % (ref, sid(v)))
        rows_xml.append('<row r="%d">%s</row>' % (ri, "".join(cells)))
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
             '<sheetData>%s</sheetData></worksheet>' % "".join(rows_xml))
    sst = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
           % (len(strings), len(strings), "".join("<si><t>%s</t></si>" % s for s in strings)))
    write_xlsx("persian_header.xlsx", sheet, sst)

def write_xlsx(path, sheet, sst, styles=None):
    ct = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
          '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
          '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
          '<Default Extension="xml" ContentType="application/xml"/>'
          '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
          '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
          '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
          + ('<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
             if styles else '') +
          '</Types>')
    rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
            '</Relationships>')
    wb = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
          '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
          'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
          '<sheets><sheet name="اعضا" sheetId="1" r:id="rId1"/></sheets></workbook>')
    wbrels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
              '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
              '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
              '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
              + ('<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>'
                 if styles else '') +
              '</Relationships>')
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", ct)
        z.writestr("_rels/.rels", rels)
        z.writestr("xl/workbook.xml", wb)
        z.writestr("xl/_rels/workbook.xml.rels", wbrels)
        z.writestr("xl/worksheets/sheet1.xml", sheet)
        z.writestr("xl/sharedStrings.xml", sst)
        if styles:
            z.writestr("xl/styles.xml", styles)

def xlsx_dates():
    """Dates kept as numbers with a date format, beside numbers that stay numbers."""
    def serial(d):
        return (d - date(1899, 12, 30)).days
    # Cell formats: 0 general, 1 built-in date (14), 2 "yyyy/mm/dd", 3 a Persian
    # day-month format, 4 built-in "0", 5 '0" days"' (a d inside quotes: no date),
    # 6 built-in time of day (20).
    styles = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
              '<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
              '<numFmts count="3"><numFmt numFmtId="164" formatCode="yyyy/mm/dd"/>'
              '<numFmt numFmtId="165" formatCode="[$-fa-IR]d mmmm"/>'
              '<numFmt numFmtId="166" formatCode="0&quot; days&quot;"/></numFmts>'
              '<fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
              '<fills count="1"><fill><patternFill patternType="none"/></fill></fills>'
              '<borders count="1"><border/></borders>'
              '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
              '<cellXfs count="7">'
              '<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
              '<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              '<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              '<xf numFmtId="1" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              '<xf numFmtId="166" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              '<xf numFmtId="20" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
              '</cellXfs></styleSheet>')
    strings = ["نام", "شماره همراه", "تاریخ تولد", "تاریخ قرارداد", "علی", "مریم", "رضا", "07/30"]
    def s(i):
        return ' t="s"><v>%d</v></c>' % i
    rows = [
        '<c r="A1"' + s(0) + '<c r="B1"' + s(1) + '<c r="C1"' + s(2) + '<c r="D1"' + s(3),
        '<c r="A2"' + s(4) + '<c r="B2" s="4"><v>9121234567</v></c>'
        '<c r="C2" s="1"><v>%d</v></c><c r="D2" s="2"><v>%d</v></c>' % (serial(date(1990, 3, 21)), serial(date(2023, 3, 22))),
        '<c r="A3"' + s(5) + '<c r="B3" s="5"><v>9351112233</v></c>'
        '<c r="C3" s="3"><v>%d</v></c><c r="D3"' % serial(date(2000, 3, 20)) + s(7),
        '<c r="A4"' + s(6) + '<c r="B4"><v>9121112234</v></c><c r="C4" s="6"><v>0.5</v></c>',
    ]
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>%s</sheetData></worksheet>'
             % "".join('<row r="%d">%s</row>' % (i + 1, r) for i, r in enumerate(rows)))
    sst = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           '<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">%s</sst>'
           % (len(strings), len(strings), "".join("<si><t>%s</t></si>" % t for t in strings)))
    write_xlsx("dates.xlsx", sheet, sst, styles)

def ods():
    rows = []
    for row in [HEADER] + ROWS:
        cells = []
        for v in row:
            if isinstance(v, float):
                cells.append('<table:table-cell office:value-type="float" office:value="%d"><text:p>%d</text:p></table:table-cell>' % (v, v))
            elif v != "":
                cells.append('<table:table-cell office:value-type="string"><text:p>%s</text:p></table:table-cell>' % v)
            else:
                cells.append('<table:table-cell/>')
        rows.append("<table:table-row>%s</table:table-row>" % "".join(cells))
    content = ('<?xml version="1.0" encoding="UTF-8"?>'
               '<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
               'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
               'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2">'
               '<office:body><office:spreadsheet><table:table table:name="اعضا">%s</table:table>'
               '</office:spreadsheet></office:body></office:document-content>' % "".join(rows))
    manifest = ('<?xml version="1.0" encoding="UTF-8"?>'
                '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" manifest:version="1.2">'
                '<manifest:file-entry manifest:full-path="/" manifest:media-type="application/vnd.oasis.opendocument.spreadsheet"/>'
                '<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>'
                '</manifest:manifest>')
    with zipfile.ZipFile("members.ods", "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), "application/vnd.oasis.opendocument.spreadsheet")
        z.writestr("META-INF/manifest.xml", manifest)
        z.writestr("content.xml", content)

def xls():
    import xlwt
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("members")
    for ri, row in enumerate([HEADER] + ROWS):
        for ci, v in enumerate(row):
            if v != "":
                ws.write(ri, ci, v)
    wb.save("members.xls")

def vcf():
    def qp(s):
        return "".join("=%02X" % b for b in s.encode("utf-8"))
    cards = [
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:%s=\r\n;%s;;;\r\n"
        "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:%s\r\nTEL;CELL:09121234567\r\nTEL;HOME:+98 21 8888 7777\r\nEND:VCARD\r\n"
        % (qp("رضایی"), qp("علی"), "=\r\n".join(qp("علی رضایی")[i:i + 30] for i in range(0, len(qp("علی رضایی")), 30))),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ahmadi;Maryam;;;\r\nFN:Maryam Ahmadi\r\nBDAY:1985-03-21\r\nTEL;TYPE=CELL:0935-111-2233\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:نیما\r\nTEL;VALUE=uri;TYPE=cell:tel:+989127778899\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:No Number\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Karimi;Reza\r\nTEL;CELL:0912 123 4567\r\nEND:VCARD\r\n",
    ]
    open("phone.vcf", "wb").write("".join(cards).encode("utf-8"))

WRITERS = {"csv": csv_1256, "xlsx": xlsx, "dates": xlsx_dates, "ods": ods, "xls": xls, "vcf": vcf}
# make_fixtures.py [csv|xlsx|dates|ods|xls|vcf ...]: the named files, or all of them
# (members.xls needs the xlwt module).
for name in sys.argv[1:] or WRITERS:
    WRITERS[name]()
