/*
 * Turns a finished run's record into one XHTML report string. ReportXhtml builds it top to bottom:
 * an overall verdict from each relay's RelayVerdict and the run's end, a facts table, the schedule
 * table, a supplies table of figures and verdicts, the incidents, then one TrendSvg plot per relay
 * in use, all styled by the inline Style sheet. The helpers in the anonymous namespace format
 * numbers, volts, durations and colours. Text that comes from the run goes through XmlEscaped
 * before it is placed; values built only from digits are inserted as they are.
 */
#include "report/ReportXhtml.h"

#include "report/XmlText.h"
#include "schedule/TheseUtils.h"

#include <QDateTime>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <csignal>

namespace {

// A number for SVG coordinates: "." whatever the locale, one decimal.
std::string Num(double x)
{
    // NaN or infinity would print as text that no SVG viewer parses, so it is drawn at 0 instead.
    if (!std::isfinite(x))
        x = 0;
    std::array<char, 64> buffer{};
    // std::to_chars ignores the locale, so the decimal mark is always "."; fixed with precision 1
    // turns 12.345 into "12.3", and if the conversion fails the coordinate becomes "0".
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(buffer.data(), end) : "0";
}

// Volts with all their decimals, so that the figures of a column line up: 5.000 beside
// 4.997, not 5. Readings take three decimals; targets and tolerances two, as entered.
std::string Volts(double v, uint8_t decimals = 3)
{
    std::string text = FixedToText(v, decimals);
    // A small negative value that rounds to zero would keep its sign; it is shown as plain 0.
    if (text == "-0")
        text = "0";
    // Pads with zeros to exactly decimals places whether or not the text has a point: "5" with 3
    // decimals becomes "5." and then "5.000", and "4.99" becomes "4.990".
    const size_t point = text.find('.');
    const size_t shown = point == std::string::npos ? 0 : text.size() - point - 1;
    if (point == std::string::npos)
        text += '.';
    text.append(decimals - shown, '0');
    return text;
}

// Seconds to two decimals with the unit appended, for the run times in the incidents table and in
// the fault tooltips.
std::string Secs(double s) { return FixedToText(s, 2) + " s"; }

std::string Duration(double secs)
{
    // Floors to whole seconds and clamps into the int32_t range before the cast, so a negative
    // span shows as zero and a huge one cannot overflow the cast.
    return SecsToText(static_cast<int32_t>(std::clamp(std::floor(secs), 0.0, 2147483647.0)), 2);
}

std::string SignalName(int signal)
{
    // Only these three signals get a name; any other number returns empty, and RunEndingText then
    // shows the number alone.
    switch (signal) {
    case SIGHUP: return "SIGHUP";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return {};
    }
}

std::string VerdictText(TRelayVerdict v)
{
    // The lower-case word shown in a relay's verdict cell.
    switch (v) {
    case TRelayVerdict::Pass: return "pass";
    case TRelayVerdict::Fail: return "fail";
    case TRelayVerdict::NotChecked: return "not checked";
    }
    return {};
}

std::string ColourHex(TColor c)
{
    if (c & 0xFF000000u)
        return "#808080"; // a system colour has no fixed value
    // Builds #rrggbb by reading the bytes from low to high: 0x000000FF gives "#ff0000" and
    // 0x00FF0000 gives "#0000ff".
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex = "#";
    for (int shift : {0, 8, 16}) { // 0x00BBGGRR: red in the low byte
        const uint32_t byte = (c >> shift) & 0xFF;
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

// Each line escaped, the lines apart by <br/>: the detection text comes in lines.
std::string EscapedLines(std::string_view text)
{
    std::string out;
    size_t start = 0;
    // The <= makes a text that ends in a line break yield a last, empty line, and makes an empty
    // text run once and give "". For example, "a\r\nb\n" gives "a<br/>b<br/>".
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        // There is no <br/> before the first line; every later line, even an empty one, gets one
        // in front of it.
        out += (out.empty() && start == 0 ? "" : "<br/>") + XmlEscaped(text.substr(start, end - start));
        // A CR LF pair is one break, and a lone CR or LF is one break as well, so "\n\n" gives
        // two.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return out;
}

// <tr><th>name</th><td id="id">value</td></tr>, the value already escaped.
std::string FactRow(const std::string& name, const std::string& id, const std::string& value)
{
    // The name and id go in unescaped, so callers pass only fixed text for them.
    return "<tr><th>" + name + "</th><td id=\"" + id + "\">" + value + "</td></tr>\n";
}

std::string Cell(const std::string& id, const std::string& escaped, const std::string& cls = "num")
{
    // The value must already be escaped. The default class "num" right-aligns with tabular
    // figures; "text" keeps white space (pre-wrap) for times and messages.
    return "<td class=\"" + cls + "\" id=\"" + id + "\">" + escaped + "</td>";
}

// A fault names its relays by their schedule names when an index is in range, else by its
// one-based number: relays {0, 2} give "Fault: " and the two names, and a fault with no relays
// gives "Fault".
std::string IncidentKind(const TRunIncident& incident, const TSchedule& s)
{
    switch (incident.Kind) {
    case TRunIncident::TKind::Fault: {
        std::string relays;
        for (int32_t r : incident.Relays)
            relays += (relays.empty() ? "" : ", ") + (r >= 0 && r < PSLimit ? s.PS[r].Name : std::to_string(r + 1));
        return relays.empty() ? "Fault" : "Fault: " + relays;
    }
    case TRunIncident::TKind::Paused: return "Paused";
    case TRunIncident::TKind::Resumed: return "Resumed";
    case TRunIncident::TKind::Reset: return "Reset (countdown restarted)";
    }
    return {};
}

// Plot size in SVG units. With the margins the drawing area is 760−64−12 = 684 wide and 180−12−26
// = 142 high, so the recorder's 342 columns get 2 units each.
constexpr double PlotWidth = 760, PlotHeight = 180;
constexpr double PlotLeft = 64, PlotRight = 12, PlotTop = 12, PlotBottom = 26;

// One relay over the whole run, from the readings history: the least-to-greatest band and
// the mean of the readings taken while closed, per time column, the target and its
// tolerance band, the pauses shaded and the faults that named the relay. The scale holds the
// judged readings and the tolerance band, so a sag within tolerance shows; the readings of a
// supply still rising after its relay closed, before judging begins, run off the bottom.
std::string TrendSvg(const TRunRecord& record, int32_t relay)
{
    const TPData& ps = record.Start.Schedule.PS[relay];
    const TRelayFigures& figures = record.Relays[relay];
    const THistorySlice& trend = record.Trends[relay];
    // The time axis runs from 0 to the latest of the slice's end, the run's end and 1 s, so a run
    // of zero length still divides by at least 1.
    const double endSecs = std::max({trend.To, record.End.RunSecs, 1.0});
    // The scale starts from the tolerance band and widens to hold any measured min and max; then
    // 10% of the span, at least 5 mV, is added on each side. Target 5 V ± 0.25 with readings
    // 4.90–5.10 gives 4.75–5.25, a pad of 0.05, and a scale of 4.70–5.30.
    double low = ps.TarV - ps.TolV, high = ps.TarV + ps.TolV;
    if (figures.Measured > 0) {
        low = std::min(low, figures.Min);
        high = std::max(high, figures.Max);
    }
    const double pad = std::max((high - low) * 0.1, 0.005);
    low -= pad;
    high += pad;
    const double innerW = PlotWidth - PlotLeft - PlotRight, innerH = PlotHeight - PlotTop - PlotBottom;
    // x and y clamp into the drawing area, so an off-scale reading is pinned to its edge; y is
    // inverted so that higher volts plot nearer the top.
    auto x = [&](double secs) { return PlotLeft + std::clamp(secs / endSecs, 0.0, 1.0) * innerW; };
    auto y = [&](double v) { return PlotTop + std::clamp((high - v) / (high - low), 0.0, 1.0) * innerH; };
    const double bottom = PlotTop + innerH;

    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"trend\" width=\"" + Num(PlotWidth)
                      + "\" height=\"" + Num(PlotHeight) + "\" viewBox=\"0 0 " + Num(PlotWidth) + " "
                      + Num(PlotHeight) + "\" role=\"img\">\n";
    svg += "<title>" + XmlEscaped(ps.Name) + ": readings over the run</title>\n";
    svg += "<rect class=\"frame\" x=\"" + Num(PlotLeft) + "\" y=\"" + Num(PlotTop) + "\" width=\"" + Num(innerW)
           + "\" height=\"" + Num(innerH) + "\"/>\n";
    svg += "<rect class=\"tolerance\" x=\"" + Num(PlotLeft) + "\" y=\"" + Num(y(ps.TarV + ps.TolV)) + "\" width=\""
           + Num(innerW) + "\" height=\"" + Num(y(ps.TarV - ps.TolV) - y(ps.TarV + ps.TolV)) + "\"/>\n";
    svg += "<line class=\"target\" x1=\"" + Num(PlotLeft) + "\" x2=\"" + Num(PlotLeft + innerW) + "\" y1=\""
           + Num(y(ps.TarV)) + "\" y2=\"" + Num(y(ps.TarV)) + "\"/>\n";

    // Each pause is at least one unit wide so that a short one stays visible.
    for (const THistoryPause& pause : trend.Pauses)
        svg += "<rect class=\"pause\" x=\"" + Num(x(pause.From)) + "\" y=\"" + Num(PlotTop) + "\" width=\""
               + Num(std::max(x(pause.To) - x(pause.From), 1.0)) + "\" height=\"" + Num(innerH) + "\"/>\n";

    std::string band, mean;
    bool joined = false;
    // An empty column clears joined, so the mean line starts a new subpath instead of bridging a
    // gap with no readings. Each band rectangle is at least 1 unit wide and tall, so a flat column
    // still shows.
    for (const THistoryColumn& c : trend.Columns) {
        if (c.Count == 0) {
            joined = false;
            continue;
        }
        const double x0 = x(c.From);
        const double x1 = std::max(x(c.To), x0 + 1);
        const double top = y(c.Max), foot = std::max(y(c.Min), top + 1);
        band += "M" + Num(x0) + " " + Num(top) + "H" + Num(x1) + "V" + Num(foot) + "H" + Num(x0) + "Z";
        mean += (joined ? "L" : "M") + Num((x0 + x1) / 2) + " " + Num(y(c.Mean));
        joined = true;
    }
    // band and mean are filled by the same columns, so both are empty or neither is; a relay with
    // no readings gets only the frame, the tolerance band and the target.
    if (!band.empty()) {
        svg += "<path class=\"band\" d=\"" + band + "\"/>\n";
        svg += "<path class=\"mean\" d=\"" + mean + "\"/>\n";
    }
    // Only fault marks that list this relay are drawn: each is a full-height line whose title
    // shows the run time and message on hover.
    for (const THistoryMark& mark : trend.Marks) {
        if (mark.Kind != THistoryMarkKind::Fault
            || std::find(mark.Relays.begin(), mark.Relays.end(), relay) == mark.Relays.end())
            continue;
        const double fx = x(mark.RunSecs);
        svg += "<line class=\"fault\" x1=\"" + Num(fx) + "\" x2=\"" + Num(fx) + "\" y1=\"" + Num(PlotTop)
               + "\" y2=\"" + Num(bottom) + "\"><title>" + XmlEscaped(Secs(mark.RunSecs) + ": " + mark.Message)
               + "</title></line>\n";
    }
    auto label = [&](double lx, double ly, const std::string& anchor, const std::string& text) {
        svg += "<text x=\"" + Num(lx) + "\" y=\"" + Num(ly) + "\" text-anchor=\"" + anchor + "\">" + XmlEscaped(text)
               + "</text>\n";
    };
    // The +4 offsets lower each label's baseline so the text sits about centred on its value. The
    // volt axis is labelled at both ends of the scale and at the target, and the time axis runs
    // from 0:00:00 to endSecs.
    label(PlotLeft - 6, PlotTop + 4, "end", Volts(high) + " V");
    label(PlotLeft - 6, y(ps.TarV) + 4, "end", Volts(ps.TarV) + " V");
    label(PlotLeft - 6, bottom, "end", Volts(low) + " V");
    label(PlotLeft, PlotHeight - 8, "start", "0:00:00");
    label(PlotLeft + innerW, PlotHeight - 8, "end", Duration(endSecs));
    return svg + "</svg>\n";
}

// The single stylesheet, embedded in the head so that the report needs nothing else; its class
// names match the ones written by ReportXhtml and TrendSvg.
constexpr const char* Style = R"(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 14px; color: #222; margin: 24px; max-width: 900px; }
h1 { font-size: 22px; margin: 0 0 4px 0; }
h2 { font-size: 17px; margin: 24px 0 8px 0; border-bottom: 1px solid #ccc; padding-bottom: 2px; }
table { border-collapse: collapse; }
th, td { text-align: left; padding: 3px 10px 3px 0; vertical-align: top; }
table.grid th, table.grid td { border-bottom: 1px solid #e4e4e4; padding: 3px 12px 3px 4px; }
table.grid th { background: #f2f2f2; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
td.text { white-space: pre-wrap; }
.verdict { display: inline-block; font-weight: bold; padding: 2px 10px; border-radius: 3px; }
.pass { background: #d8f0d8; color: #185818; }
.fail { background: #f8d8d8; color: #8a1010; }
.unchecked { background: #eeeeee; color: #555; }
.swatch { display: inline-block; width: 10px; height: 10px; margin-right: 6px; border: 1px solid #666; }
figure { margin: 8px 0 16px 0; }
figcaption { font-weight: bold; margin-bottom: 2px; }
svg.trend text { font-size: 11px; fill: #444; }
svg.trend .frame { fill: #fff; stroke: #bbb; }
svg.trend .tolerance { fill: #e2f3e2; }
svg.trend .target { stroke: #2a7a2a; stroke-dasharray: 5 3; }
svg.trend .band { fill: #9cb8e0; }
svg.trend .mean { fill: none; stroke: #1a3f8a; stroke-width: 1.2; }
svg.trend .fault { stroke: #d01010; stroke-width: 2; }
svg.trend .pause { fill: #000; fill-opacity: 0.08; }
p.legend, p.footer { color: #666; font-size: 12px; }
)";

} // namespace

std::string LocalTimeText(int64_t wallMs)
{
    // Milliseconds since the epoch, read in the host's local time zone by Qt.
    return QDateTime::fromMSecsSinceEpoch(wallMs).toString("yyyy-MM-dd HH:mm:ss").toStdString();
}

std::string RunEndingText(const TRunEnded& end)
{
    std::string text;
    switch (end.Reason) {
    case TRunEndReason::TimeUsed: text = "the overall time was used up"; break;
    case TRunEndReason::CyclesReached: text = "the cycles asked for were completed"; break;
    case TRunEndReason::EndClicked: text = "ended with End"; break;
    case TRunEndReason::Signal: {
        const std::string name = SignalName(end.Signal);
        text = "ended by signal " + std::to_string(end.Signal) + (name.empty() ? "" : " (" + name + ")");
        break;
    }
    case TRunEndReason::WindowClosed: text = "ended by closing the window"; break;
    case TRunEndReason::FaultUnattended: text = "ended, as no operator was there to resume it"; break;
    }
    // A run that a fault halted is reported as halted, whatever ended it afterwards. Otherwise
    // only TimeUsed and CyclesReached count as completed: EndClicked gives "Stopped early: ended
    // with End".
    if (end.AfterFault)
        return "Halted by a fault, then " + text;
    const bool completed = end.Reason == TRunEndReason::TimeUsed || end.Reason == TRunEndReason::CyclesReached;
    return (completed ? "Completed: " : "Stopped early: ") + text;
}

std::string ReportXhtml(const TRunRecord& record, const TReportContext& context)
{
    const TSchedule& s = record.Start.Schedule;
    // Clamped into 0..PSLimit so that a bad count cannot index past the fixed relay arrays.
    const int32_t count = std::clamp(s.PSCount, 0, PSLimit);
    // Any failing relay, or a fault-halted end, makes FAIL. Otherwise PASS needs at least one
    // relay, with every relay checked, so a schedule with no relays reads NOT ALL CHECKED.
    bool anyFail = record.End.AfterFault;
    bool allChecked = count > 0;
    for (int32_t k = 0; k < count; ++k) {
        const TRelayVerdict v = RelayVerdict(record.Relays[k]);
        anyFail = anyFail || v == TRelayVerdict::Fail;
        allChecked = allChecked && v != TRelayVerdict::NotChecked;
    }
    const std::string overall = anyFail ? "fail" : allChecked ? "pass" : "unchecked";
    const std::string overallText = anyFail ? "FAIL" : allChecked ? "PASS" : "NOT ALL CHECKED";
    const std::string title = "Kadmor 6 run report, " + LocalTimeText(record.Start.WallMs);

    std::string out;
    // The reserve avoids repeated regrowth while the report is appended piece by piece.
    out.reserve(32 * 1024);
    // The XML declaration and the html namespace keep the document well-formed XHTML for XML
    // parsers, while the doctype and meta charset let a browser open it.
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\" xml:lang=\"en\">\n<head>\n"
           "<meta charset=\"UTF-8\"/>\n<title>"
           + XmlEscaped(title) + "</title>\n<style>" + Style + "</style>\n</head>\n<body>\n";
    out += "<h1>" + XmlEscaped(title) + "</h1>\n";
    out += "<p><span class=\"verdict " + overall + "\" id=\"verdict\">" + overallText + "</span></p>\n";

    out += "<table class=\"facts\">\n";
    out += FactRow("Customer", "customer", XmlEscaped(s.CustomerStr));
    out += FactRow("Reference", "reference", XmlEscaped(s.RefNumStr));
    out += FactRow("Started", "start", XmlEscaped(LocalTimeText(record.Start.WallMs)));
    out += FactRow("Ended", "end", XmlEscaped(LocalTimeText(record.End.WallMs)));
    out += FactRow("Run time", "duration", XmlEscaped(Duration(record.End.RunSecs - record.Start.RunSecs)));
    out += FactRow("How it ended", "ending", XmlEscaped(RunEndingText(record.End)));
    // The cycle count is digits only, so it goes in unescaped; the boards text keeps its line
    // breaks through EscapedLines.
    out += FactRow("Cycles completed", "cycles", std::to_string(record.End.CyclesCompleted));
    out += FactRow("Boards found", "boards", EscapedLines(record.Start.BoardsFound));
    out += FactRow("Program", "program", "Kadmor 6 version " + XmlEscaped(context.Version));
    out += FactRow("Host", "host", XmlEscaped(context.Host));
    std::string logs;
    // Each log file goes on its own line, in the order the record lists them.
    for (const std::string& file : record.LogFiles)
        logs += (logs.empty() ? "" : "<br/>") + XmlEscaped(file);
    out += FactRow("Log files", "logs", logs.empty() ? "none: no row was logged" : logs);
    out += "</table>\n";

    // The unit reads "cycle" only when the divisor is exactly 1.
    out += "<h2>Schedule</h2>\n<p>Cycle " + XmlEscaped(Duration(s.RepeatCycleSecs)) + ", overall time "
           + XmlEscaped(Duration(s.CountdownTotalSecs)) + ", a log row every " + std::to_string(s.LogDivisor)
           + (s.LogDivisor == 1 ? " cycle" : " cycles") + ".</p>\n";
    out += "<table class=\"grid\">\n<tr><th>Relay</th><th>Open before</th><th>Closed</th><th>Open after</th>"
           "<th>Target</th><th>Tolerance</th></tr>\n";
    for (int32_t k = 0; k < count; ++k) {
        const TPData& ps = s.PS[k];
        const std::string id = "schedule" + std::to_string(k + 1);
        // These are times within one cycle: open before = On, closed = Off − On, open after =
        // cycle − Off, each widened to int64_t so the difference prints signed. A 60 s cycle with
        // On 10 and Off 40 gives 10 s, 30 s and 20 s.
        out += "<tr><td><span class=\"swatch\" style=\"background:" + ColourHex(ps.Color) + "\"></span>"
               + XmlEscaped(ps.Name) + "</td>" + Cell(id + "-before", std::to_string(ps.On) + " s")
               + Cell(id + "-closed", std::to_string(static_cast<int64_t>(ps.Off) - ps.On) + " s")
               + Cell(id + "-after", std::to_string(static_cast<int64_t>(s.RepeatCycleSecs) - ps.Off) + " s")
               + Cell(id + "-target", Volts(ps.TarV, 2) + " V")
               + Cell(id + "-tolerance", "± " + Volts(ps.TolV, 2) + " V")
               + "</tr>\n";
    }
    out += "</table>\n";

    out += "<h2>Supplies</h2>\n<table class=\"grid\">\n<tr><th>Relay</th><th>Volt checks</th><th>Min (V)</th>"
           "<th>Mean (V)</th><th>Max (V)</th><th>Verdict</th></tr>\n";
    for (int32_t k = 0; k < count; ++k) {
        const TRelayFigures& f = record.Relays[k];
        const std::string id = "relay" + std::to_string(k + 1);
        const TRelayVerdict v = RelayVerdict(f);
        // Min, mean and max need at least one numeric reading; a relay whose readings were all
        // non-numeric shows dashes but still shows its Checks count. The mean is Sum / Measured.
        const bool measured = f.Measured > 0;
        const std::string cls = v == TRelayVerdict::Pass ? "pass" : v == TRelayVerdict::Fail ? "fail" : "unchecked";
        out += "<tr><td>" + XmlEscaped(s.PS[k].Name) + "</td>" + Cell(id + "-checks", std::to_string(f.Checks))
               + Cell(id + "-min", measured ? Volts(f.Min) : "–")
               + Cell(id + "-mean", measured ? Volts(f.Sum / static_cast<double>(f.Measured)) : "–")
               + Cell(id + "-max", measured ? Volts(f.Max) : "–")
               + "<td><span class=\"verdict " + cls + "\" id=\"" + id + "-verdict\">" + VerdictText(v)
               + "</span></td></tr>\n";
    }
    out += "</table>\n<p class=\"legend\">A volt check is a reading taken while the relay was closed and "
           "settled, judged against its target. A supply fails on any reading outside its tolerance or when "
           "the A/D board fell silent while it was closed.</p>\n";

    out += "<h2>Faults, pauses and resumes</h2>\n";
    // With no incidents a single paragraph carries the "incidents" id instead of the table.
    if (record.Incidents.empty()) {
        out += "<p id=\"incidents\">None.</p>\n";
    } else {
        out += "<table class=\"grid\" id=\"incidents\">\n<tr><th>Time</th><th>Run time</th><th>What</th>"
               "<th>Message</th></tr>\n";
        for (size_t i = 0; i < record.Incidents.size(); ++i) {
            const TRunIncident& incident = record.Incidents[i];
            // ids count from 1, in the order the incidents happened.
            const std::string id = "incident" + std::to_string(i + 1);
            out += "<tr>" + Cell(id + "-time", XmlEscaped(LocalTimeText(incident.WallMs)), "text")
                   + Cell(id + "-runtime", XmlEscaped(Secs(incident.RunSecs)))
                   + Cell(id + "-what", XmlEscaped(IncidentKind(incident, s)), "text")
                   + Cell(id + "-message", XmlEscaped(incident.Message), "text") + "</tr>\n";
        }
        out += "</table>\n";
    }

    out += "<h2>Trend</h2>\n<p class=\"legend\">The readings taken while each relay was closed, over the whole "
           "run: the blue band from the least to the greatest, the dark line their mean, the dashed line the "
           "target in its green tolerance band, grey the pauses, red lines the faults. The scale holds the "
           "judged readings: a supply still rising just after its relay closed, before it is judged, runs "
           "off the bottom.</p>\n";
    // One figure per relay in use, with ids counting from 1 to match the tables.
    for (int32_t k = 0; k < count; ++k)
        out += "<figure id=\"trend" + std::to_string(k + 1) + "\"><figcaption>" + XmlEscaped(s.PS[k].Name)
               + "</figcaption>\n" + TrendSvg(record, k) + "</figure>\n";

    // The footer repeats the version and host from the context, escaped like the facts rows.
    out += "<p class=\"footer\">Written by Kadmor 6 version " + XmlEscaped(context.Version) + " on "
           + XmlEscaped(context.Host) + ".</p>\n</body>\n</html>\n";
    return out;
}
