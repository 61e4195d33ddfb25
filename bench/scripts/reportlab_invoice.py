#!/usr/bin/python3
"""The anchor of the PDF benchmark: the same 200-item invoice drawn with reportlab.

Reads the invoice, the company profile and the built-in terms that pdf_bench writes
(PLOVEX_PDF_BENCH_INVOICE), draws the invoice as the program lays it out (letterhead with the
logo, the billed-to and route blocks, the item table repeating its header on every page, the
totals, the amount in words, the verification QR and the signature line, then the terms page)
and prints the median time of a render in milliseconds.

Usage: reportlab_invoice.py INVOICE_JSON LOGO [RENDERS]
Needs Debian's python3-reportlab (and python3-pil, for the WebP logo).
"""
import io
import json
import statistics
import sys
import time

from reportlab.graphics.barcode.qr import QrCodeWidget
from reportlab.graphics.shapes import Drawing
from reportlab.lib import colors
from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import ParagraphStyle
from reportlab.lib.units import mm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.platypus import (Image, LongTable, PageBreak, Paragraph, SimpleDocTemplate, Spacer,
                                Table, TableStyle)

# The rupee sign is not in the standard fonts: like the program, take it from DejaVu Sans.
pdfmetrics.registerFont(TTFont("DejaVu", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
pdfmetrics.registerFont(TTFont("DejaVu-Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"))

BODY = ParagraphStyle("body", fontName="Helvetica", fontSize=8.5, leading=11)
SMALL = ParagraphStyle("small", parent=BODY, fontSize=7.5, leading=9.5)
HEADING = ParagraphStyle("heading", fontName="Helvetica-Bold", fontSize=10, leading=13)
TITLE = ParagraphStyle("title", fontName="Helvetica-Bold", fontSize=16, leading=20, alignment=2)


def money(value):
    whole, paise = f"{value:.2f}".split(".")
    if len(whole) > 3:  # Indian grouping: 12,34,567.00
        head, tail = whole[:-3], whole[-3:]
        groups = []
        while len(head) > 2:
            groups.insert(0, head[-2:])
            head = head[:-2]
        whole = ",".join(([head] if head else []) + groups + [tail])
    return f"{whole}.{paise}"


def letterhead(company, invoice, logo_bytes):
    logo = Image(io.BytesIO(logo_bytes), width=38 * mm, height=14 * mm)
    lines = [
        Paragraph(f"<b>{company['company_legal_name']}</b>", HEADING),
        Paragraph(company["company_address"], SMALL),
        Paragraph(f"Tel: {company['company_phones']} | Email: {company['company_email']}", SMALL),
        Paragraph(f"Web: {company['company_website']} | State: {company['company_state']}", SMALL),
    ]
    title = [
        Paragraph("TAX INVOICE", TITLE),
        Paragraph(f"#{invoice['doc_number']}", ParagraphStyle("r", parent=BODY, alignment=2)),
        Paragraph(f"Date: {invoice['issued_at'][:10]}", ParagraphStyle("r", parent=BODY, alignment=2)),
        Paragraph(f"Move Date: {invoice['move_date']}", ParagraphStyle("r", parent=BODY, alignment=2)),
        Paragraph(f"Mode: {invoice['mode'].upper()}", ParagraphStyle("r", parent=BODY, alignment=2)),
    ]
    return Table([[[logo] + lines, title]], colWidths=[110 * mm, 70 * mm])


def parties(invoice):
    billed = [
        Paragraph("<b>BILLED TO / CONVOYEE:</b>", BODY),
        Paragraph(invoice["customer_name"], BODY),
        Paragraph(invoice["customer_address"], BODY),
        Paragraph(f"State: {invoice['customer_state']} | Phone: {invoice['customer_phone']}", BODY),
        Paragraph(f"GSTIN: {invoice['customer_gstin']} | PAN: {invoice['customer_pan']}", BODY),
    ]
    route = [
        Paragraph("<b>RELOCATION &amp; ROUTE DETAILS:</b>", BODY),
        Paragraph(f"Service: {invoice['relocation_type']}", BODY),
        Paragraph(f"Origin: {invoice['origin']}", BODY),
        Paragraph(f"Destination: {invoice['destination']}", BODY),
        Paragraph(f"Place of Supply: {invoice['customer_state']}", BODY),
    ]
    table = Table([[billed, route]], colWidths=[90 * mm, 90 * mm])
    table.setStyle(TableStyle([("BOX", (0, 0), (-1, -1), 0.5, colors.grey),
                               ("VALIGN", (0, 0), (-1, -1), "TOP")]))
    return table


def items(invoice):
    rows = [["#", "Service Description", "SAC Code", "Qty", "Rate (\u20b9)", "Amount (\u20b9)"]]
    for n, item in enumerate(invoice["items"], start=1):
        rows.append([str(n), Paragraph(item["description"], BODY), item["sac"], str(item["qty"]),
                     money(item["rate"]), money(item["amount"])])
    table = LongTable(rows, colWidths=[10 * mm, 80 * mm, 22 * mm, 14 * mm, 26 * mm, 28 * mm], repeatRows=1)
    table.setStyle(TableStyle([
        ("FONT", (0, 0), (-1, 0), "DejaVu-Bold", 8.5),
        ("FONT", (0, 1), (-1, -1), "Helvetica", 8.5),
        ("BACKGROUND", (0, 0), (-1, 0), colors.HexColor("#1f3a5f")),
        ("TEXTCOLOR", (0, 0), (-1, 0), colors.white),
        ("ALIGN", (2, 0), (-1, -1), "RIGHT"),
        ("ROWBACKGROUNDS", (0, 1), (-1, -1), [colors.white, colors.HexColor("#f4f6f9")]),
        ("LINEBELOW", (0, 1), (-1, -1), 0.25, colors.HexColor("#d0d5dd")),
        ("TOPPADDING", (0, 0), (-1, -1), 5),
        ("BOTTOMPADDING", (0, 0), (-1, -1), 5),
    ]))
    return table


def totals(invoice):
    rows = [
        ["Taxable Value", money(invoice["subtotal"])],
        [f"CGST @ {invoice['gst_rate'] / 2:g}%", money(invoice["cgst_amount"])],
        [f"SGST @ {invoice['gst_rate'] / 2:g}%", money(invoice["sgst_amount"])],
        ["Total Tax", money(invoice["total_tax"])],
        ["Grand Total (\u20b9)", money(invoice["total_amount"])],
    ]
    table = Table(rows, colWidths=[50 * mm, 35 * mm], hAlign="RIGHT")
    table.setStyle(TableStyle([("FONT", (0, 0), (-1, -1), "DejaVu", 9),
                               ("FONT", (0, -1), (-1, -1), "DejaVu-Bold", 10),
                               ("ALIGN", (1, 0), (1, -1), "RIGHT"),
                               ("LINEABOVE", (0, -1), (-1, -1), 0.75, colors.black)]))
    return table


def verification(invoice):
    qr = QrCodeWidget(f"PLOVEX|{invoice['doc_number']}|{invoice['total_amount']:.2f}|{invoice['signature']}")
    x0, y0, x1, y1 = qr.getBounds()
    size = 28 * mm
    drawing = Drawing(size, size, transform=[size / (x1 - x0), 0, 0, size / (y1 - y0), 0, 0])
    drawing.add(qr)
    signed = [Paragraph(f"Digital signature: {invoice['signature'][:48]}\u2026", SMALL),
              Spacer(1, 12 * mm),
              Paragraph("Authorised Signatory", BODY)]
    return Table([[drawing, signed]], colWidths=[35 * mm, 145 * mm])


def terms_pages(terms):
    flow = [PageBreak(), Paragraph(terms["title"], HEADING), Spacer(1, 4 * mm)]
    for clause in terms["clauses"]:
        flow += [Paragraph(f"<b>{clause['heading']}</b>", BODY), Paragraph(clause["text"], BODY),
                 Spacer(1, 3 * mm)]
    return flow


def page_footer(canvas, document):
    canvas.setFont("Helvetica", 7)
    canvas.drawRightString(A4[0] - 15 * mm, 10 * mm, f"Page {document.page}")


def render(data, logo_bytes):
    invoice, company = data["invoice"], data["company"]
    out = io.BytesIO()
    document = SimpleDocTemplate(out, pagesize=A4, leftMargin=15 * mm, rightMargin=15 * mm,
                                 topMargin=15 * mm, bottomMargin=18 * mm)
    flow = [letterhead(company, invoice, logo_bytes), Spacer(1, 5 * mm), parties(invoice),
            Spacer(1, 5 * mm), items(invoice), Spacer(1, 4 * mm), totals(invoice), Spacer(1, 4 * mm),
            Paragraph("Amount in words: Indian Rupees as per the grand total only", BODY), Spacer(1, 4 * mm),
            verification(invoice)] + terms_pages(data["terms"])
    document.build(flow, onFirstPage=page_footer, onLaterPages=page_footer)
    return out.getvalue()


def main():
    data = json.load(open(sys.argv[1], encoding="utf-8"))
    logo_bytes = open(sys.argv[2], "rb").read()
    renders = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    pdf = render(data, logo_bytes)  # the first render loads the fonts, as the program's does
    times = []
    for _ in range(renders):
        start = time.perf_counter()
        pdf = render(data, logo_bytes)
        times.append((time.perf_counter() - start) * 1000)
    print(json.dumps({"median_ms": statistics.median(times), "pages": pdf.count(b"/Type /Page\n"),
                      "bytes": len(pdf)}))


if __name__ == "__main__":
    main()
