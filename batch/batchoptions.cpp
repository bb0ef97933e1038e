/*
 * Turns the command-line arguments into a ParsedCommandLine, which holds an action (run, help,
 * version or usage error), the BatchOptions for a run and a text. parseCommandLine declares every
 * option on a QCommandLineParser, parses, and handles help and version first. It then reads the
 * options one by one, checking each value and each combination of options, and returns a usage
 * error at the first check that fails. Helpers in the anonymous namespace parse whole numbers,
 * times and byte counts, and find the nearest known option name for an unknown one.
 */
#include "batch/batchoptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <vector>

namespace {
// Every rejected command line leaves through here, with default options and the reason as the
// text.
ParsedCommandLine usageError(const QString& reason)
{
    return { ParsedCommandLine::Action::UsageError, {}, reason };
}

// How many letters must be added, removed or changed to turn one word into the other.
int editDistance(const QString& a, const QString& b)
{
    // Keeps a single row of the edit table: after pass i, row[j] is the distance between the first
    // i letters of a and the first j letters of b. diagonal holds the previous pass's row[j - 1].
    // E.g. "qualty" to "quality" gives 1, one letter added.
    std::vector<int> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[j];
            row[j] = std::min({ above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1]) });
            diagonal = above;
        }
    }
    return row[size_t(b.size())];
}

// "unknown option --qualty (did you mean --quality?)": the known option nearest to the name,
// when a slip of a letter or two would explain it.
QString unknownOption(const QString& name, const QList<QCommandLineOption>& options)
{
    // A one-letter name is shown with one dash and longer ones with two, whatever the user typed.
    const QString dashes = name.size() > 1 ? QStringLiteral("--") : QStringLiteral("-");
    QString nearest;
    // The allowed distance grows with the name: 1 for names of up to five letters and 2 from six
    // on, e.g. "qualty" (6 letters) allows 2.
    int best = std::max<int>(1, std::min<int>(2, int(name.size()) / 3));
    for (const QCommandLineOption& option : options) {
        for (const QString& known : option.names()) {
            const int distance = editDistance(name, known);
            // One-letter names are never suggested. Once a candidate is found, a later one
            // replaces it only at a strictly smaller distance, so on a tie the first name in the
            // order of known wins.
            if (known.size() > 1 && distance <= best && (nearest.isEmpty() || distance < best)) {
                nearest = known;
                best = distance;
            }
        }
    }
    QString text = QStringLiteral("unknown option %1%2").arg(dashes, name);
    if (!nearest.isEmpty())
        text += QStringLiteral(" (did you mean --%1?)").arg(nearest);
    return text;
}

// Any text that does not parse as an int, or that lies outside low..high inclusive, gives nullopt.
std::optional<int> wholeNumber(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return std::nullopt;
    return value;
}

// "2s", "300ms", "1.5s" or a number of seconds, up to an hour.
std::optional<int> milliseconds(const QString& text)
{
    // A whole or decimal number with an optional unit, where no unit means seconds. Surrounding
    // spaces are trimmed first.
    static const QRegularExpression form(QStringLiteral("^(\\d+(?:\\.\\d+)?)(ms|s)?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const double value
        = match.captured(1).toDouble() * (match.captured(2) == QLatin1String("ms") ? 1 : 1000);
    if (value > 3600 * 1000.0)
        return std::nullopt;
    // The int conversion drops any fraction of a millisecond, so "0.5ms" gives 0.
    return int(value);
}

// Bytes as 300000, 300k or 2M (thousands and millions, as the summary counts megabytes).
std::optional<qint64> byteCount(const QString& text)
{
    // Digits and an optional k or M in either letter case. No fraction and no spaces are taken.
    static const QRegularExpression form(QStringLiteral("^(\\d+)([kKmM]?)$"));
    const QRegularExpressionMatch match = form.match(text);
    bool ok = false;
    const qint64 number = match.hasMatch() ? match.captured(1).toLongLong(&ok) : 0;
    const QString unit = match.captured(2).toLower();
    const qint64 scale = unit == QLatin1String("k") ? 1000
        : unit == QLatin1String("m")                ? 1000000
                                                    : 1;
    // A text that does not match leaves ok false. The limit is 2^40 bytes divided by the unit,
    // e.g. with M the number may be at most 1099511 (2^40 / 10^6 is about 1099511.6). Zero is
    // refused.
    if (!ok || number < 1 || number > (qint64(1) << 40) / scale)
        return std::nullopt;
    return number * scale;
}
}

ParsedCommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Makes JPEG files smaller: each file named, and every matching file in "
                       "the folders named and all their subfolders."));
    parser.addPositionalArgument(
        QStringLiteral("PATH"), QStringLiteral("A file or a folder."), QStringLiteral("PATH..."));
    const QCommandLineOption quality({ QStringLiteral("q"), QStringLiteral("quality") },
        QStringLiteral("JPEG quality of the results, 1 to 100 (75), or auto: for each picture the "
                       "lowest that keeps the --look."),
        QStringLiteral("N|auto"), QStringLiteral("75"));
    const QCommandLineOption ext(QStringLiteral("ext"),
        QStringLiteral("Extensions a folder scan takes, comma-separated, any letter case, * and ? "
                       "as wildcards; * takes every file (jpg,jpeg)."),
        QStringLiteral("LIST"), QStringLiteral("jpg,jpeg"));
    const QCommandLineOption out({ QStringLiteral("o"), QStringLiteral("out") },
        QStringLiteral("Write each result into DIR as NAME_Reduced.jpg."), QStringLiteral("DIR"));
    const QCommandLineOption keepStructure(QStringLiteral("keep-structure"),
        QStringLiteral("Mirror the sub-folders of each source under DIR."));
    const QCommandLineOption suffix(QStringLiteral("suffix"),
        QStringLiteral("Text after the name of a result in DIR (_Reduced). Without one, a file "
                       "at a result's name is never replaced."),
        QStringLiteral("TEXT"), QStringLiteral("_Reduced"));
    const QCommandLineOption inPlace(QStringLiteral("in-place"),
        QStringLiteral("Replace each JPEG source with its result (other formats need -o)."));
    const QCommandLineOption jobs({ QStringLiteral("j"), QStringLiteral("jobs") },
        QStringLiteral("Files reduced at once (one per core; at most four per core)."),
        QStringLiteral("N"));
    const QCommandLineOption filesFrom(QStringLiteral("files-from"),
        QStringLiteral("Read more paths from FILE, one a line; - is standard input."),
        QStringLiteral("FILE"));
    const QCommandLineOption nul(QStringLiteral("0"),
        QStringLiteral("The paths of --files-from end with NUL, not a line end."));
    const QCommandLineOption json(QStringLiteral("json"),
        QStringLiteral("One JSON object per file on standard output, then a summary object."));
    const QCommandLineOption allowLarger(QStringLiteral("allow-larger"),
        QStringLiteral("Keep a result even when it is not smaller than its source."));
    const QCommandLineOption skipExisting(QStringLiteral("skip-existing"),
        QStringLiteral("Leave a result in DIR that is not older than its source."));
    const QCommandLineOption shard(QStringLiteral("shard"),
        QStringLiteral("Reduce only part K (0 to N-1) of N parts of the list, split by path."),
        QStringLiteral("K/N"));
    const QCommandLineOption keepDates(QStringLiteral("keep-dates"),
        QStringLiteral("Give each result the modification and access time of its source."));
    const QCommandLineOption lossless(QStringLiteral("lossless"),
        QStringLiteral("Re-pack each picture's own data (optimised or progressive), pixels "
                       "unchanged; no quality."));
    const QCommandLineOption strip(QStringLiteral("strip"),
        QStringLiteral("Leave metadata out of the results: gps (the location: EXIF and XMP "
                       "coordinates, XMP and IPTC place names; see the manual), or all but the "
                       "ICC profile and the EXIF orientation. Every result is written, smaller "
                       "or not; a motion photo is left as it is."),
        QStringLiteral("gps|all"));
    const QCommandLineOption watch(QStringLiteral("watch"),
        QStringLiteral("Keep watching the folders: first reduce the files that have no result "
                       "yet (with -o), then each picture written or moved into them, subfolders "
                       "made later included, until SIGTERM or Ctrl-C. SIGHUP is ignored."));
    const QCommandLineOption settle(QStringLiteral("settle"),
        QStringLiteral("With --watch: how long a file must stay quiet after it was closed "
                       "before it is read, as 2s or 300ms (2s)."),
        QStringLiteral("TIME"), QStringLiteral("2s"));
    // Where each result has to fit, and a run that only tells.
    const QCommandLineOption longEdge(QStringLiteral("long-edge"),
        QStringLiteral("Make a picture whose longer side is over N pixels smaller, to N, aspect "
                       "kept (never larger); within N it is re-encoded as it is."),
        QStringLiteral("N"));
    const QCommandLineOption maxSize(QStringLiteral("max-size"),
        QStringLiteral("The same within W x H pixels as the picture displays (its EXIF "
                       "orientation applied)."),
        QStringLiteral("WxH"));
    const QCommandLineOption maxBytes(QStringLiteral("max-bytes"),
        QStringLiteral("Each result at most SIZE bytes (300k, 2M: thousands, millions), at the "
                       "highest quality up to -q that fits; a file that does not fit even at "
                       "quality 1 fails."),
        QStringLiteral("SIZE"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
        QStringLiteral("Reduce each file in memory and report it, but write nothing."));
    const QCommandLineOption look(QStringLiteral("look"),
        QStringLiteral("With --quality auto (which it implies): how close to its source each "
                       "result looks, high (visually lossless), good (the default) or web, or a "
                       "butteraugli distance from 0.5 to 10."),
        QStringLiteral("high|good|web|D"));
    const QCommandLineOption base(QStringLiteral("base"),
        QStringLiteral("With --keep-structure, mirror the folders below DIR, whatever was named "
                       "(a list's files: below the folder they share)."),
        QStringLiteral("DIR"));
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Show this help."));
    const QCommandLineOption version(
        { QStringLiteral("V"), QStringLiteral("version") }, QStringLiteral("Show the version."));
    // Also the list unknownOption searches, so an option missing from it would be neither parsed
    // nor offered as a suggestion.
    const QList<QCommandLineOption> known { quality, ext, out, keepStructure, suffix, inPlace, jobs,
        filesFrom, nul, json, allowLarger, skipExisting, shard, keepDates, lossless, strip, watch,
        settle, longEdge, maxSize, maxBytes, dryRun, look, base, help, version };
    parser.addOptions(known);

    // For an unknown option, only the first unknown name is reported, with a suggestion when one
    // is near. Any other parse error passes on the parser's own text.
    if (!parser.parse(arguments)) {
        if (!parser.unknownOptionNames().isEmpty())
            return usageError(unknownOption(parser.unknownOptionNames().first(), known));
        return usageError(parser.errorText());
    }
    // Help and version come before every check below, so they work even without any path.
    if (parser.isSet(help))
        return { ParsedCommandLine::Action::Help, {}, parser.helpText() };
    if (parser.isSet(version))
        return { ParsedCommandLine::Action::Version, {}, {} };

    BatchOptions options;
    options.paths = parser.positionalArguments();
    // Auto mode is chosen by "--quality auto" or by --look alone. When --look is absent, the
    // target is good.
    const bool automatic = parser.value(quality) == QLatin1String("auto") || parser.isSet(look);
    if (automatic) {
        // A numeric -q given together with --look is refused here.
        if (parser.isSet(quality) && parser.value(quality) != QLatin1String("auto"))
            return usageError(QStringLiteral("--look goes with --quality auto, not a number"));
        const std::optional<jpeg::LookTarget> target = jpeg::LookTarget::named(
            parser.isSet(look) ? parser.value(look) : QStringLiteral("good"));
        if (!target)
            return usageError(
                QStringLiteral("--look takes high, good, web or a distance from 0.5 to 10"));
        options.codec.look = target->distance;
    } else {
        // Without -q, the default 75 passes this check.
        const std::optional<int> q = wholeNumber(parser.value(quality), 1, 100);
        if (!q)
            return usageError(
                QStringLiteral("the quality must be a whole number from 1 to 100, or auto"));
        options.codec.quality = *q;
    }
    // Each item is trimmed, lowercased and loses one leading dot, e.g. "JPG, .jpeg,," gives jpg
    // and jpeg. Empty items are dropped.
    options.extensions.clear();
    for (const QString& item : parser.value(ext).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QString extension = item.trimmed().toLower();
        if (extension.startsWith(QLatin1Char('.')))
            extension.remove(0, 1);
        if (!extension.isEmpty())
            options.extensions.append(extension);
    }
    if (options.extensions.isEmpty())
        return usageError(QStringLiteral("--ext needs at least one extension"));
    options.inPlace = parser.isSet(inPlace);
    options.outFolder = parser.value(out);
    // Exactly one of -o and --in-place must be given; both or neither fail.
    if (options.inPlace == parser.isSet(out))
        return usageError(QStringLiteral("give either -o DIR or --in-place"));
    if (parser.isSet(out) && options.outFolder.isEmpty())
        return usageError(QStringLiteral("-o needs a folder"));
    options.keepStructure = parser.isSet(keepStructure);
    options.suffix = parser.value(suffix);
    // --suffix is tested with isSet, because its value always holds at least the default _Reduced.
    if (options.inPlace && (options.keepStructure || parser.isSet(suffix)))
        return usageError(QStringLiteral("--keep-structure and --suffix need -o DIR"));
    // The suffix becomes part of a file name in DIR, so a / in it is refused.
    if (options.suffix.contains(QLatin1Char('/')))
        return usageError(QStringLiteral("the suffix cannot hold a /"));
    if (parser.isSet(jobs)) {
        // Any count is taken; the run brings one above what the machine can use down to that.
        const std::optional<int> n
            = wholeNumber(parser.value(jobs), 1, std::numeric_limits<int>::max());
        if (!n)
            return usageError(QStringLiteral("--jobs must be a whole number, 1 or more"));
        options.jobs = *n;
    }
    options.filesFrom = parser.value(filesFrom);
    options.nulSeparated = parser.isSet(nul);
    if (options.nulSeparated && !parser.isSet(filesFrom))
        return usageError(QStringLiteral("-0 goes with --files-from"));
    options.json = parser.isSet(json);
    options.allowLarger = parser.isSet(allowLarger);
    options.skipExisting = parser.isSet(skipExisting);
    // In place a result cannot be told from a source that was never reduced.
    if (options.skipExisting && options.inPlace)
        return usageError(QStringLiteral("--skip-existing needs -o DIR"));
    if (parser.isSet(shard)) {
        // N is checked first (1 to 2^20), then K against it, e.g. 3/4 gives shard 3 of 4 and 4/4
        // fails.
        static const QRegularExpression form(QStringLiteral("^(\\d+)/(\\d+)$"));
        const QRegularExpressionMatch match = form.match(parser.value(shard));
        const std::optional<int> n
            = match.hasMatch() ? wholeNumber(match.captured(2), 1, 1 << 20) : std::nullopt;
        const std::optional<int> k = n ? wholeNumber(match.captured(1), 0, *n - 1) : std::nullopt;
        if (!k)
            return usageError(QStringLiteral("--shard takes K/N with 0 <= K < N"));
        options.shard = *k;
        options.shards = *n;
    }
    options.keepDates = parser.isSet(keepDates);
    options.codec.lossless = parser.isSet(lossless);
    // A default quality is allowed with --lossless; only an explicitly given -q or --look
    // conflicts with it.
    if (options.codec.lossless && (parser.isSet(quality) || parser.isSet(look)))
        return usageError(QStringLiteral("--lossless takes no quality"));
    if (parser.isSet(strip)) {
        const QString what = parser.value(strip);
        if (what == QLatin1String("gps"))
            options.codec.strip = jpeg::Strip::Gps;
        else if (what == QLatin1String("all"))
            options.codec.strip = jpeg::Strip::All;
        else
            return usageError(QStringLiteral("--strip takes gps or all"));
    }
    options.watch = parser.isSet(watch);
    // The settle value is always parsed, the default 2s included, before the check that it goes
    // with --watch.
    const std::optional<int> settleTime = milliseconds(parser.value(settle));
    if (!settleTime)
        return usageError(QStringLiteral("--settle takes a time such as 2s or 300ms, up to 1 h"));
    options.settleMilliseconds = *settleTime;
    if (parser.isSet(settle) && !options.watch)
        return usageError(QStringLiteral("--settle goes with --watch"));
    // Watching takes folders, so a list of paths from --files-from is refused.
    if (options.watch && !options.filesFrom.isEmpty())
        return usageError(QStringLiteral("--watch takes folders, not --files-from"));
    // What is already there is planned as --skip-existing plans it.
    if (options.watch && !options.inPlace)
        options.skipExisting = true;
    if (parser.isSet(longEdge)) {
        // 1 << 20 (1048576) is the upper bound for every pixel count in this function, as it is
        // for the shard count.
        const std::optional<int> n = wholeNumber(parser.value(longEdge), 1, 1 << 20);
        if (!n)
            return usageError(QStringLiteral("--long-edge must be a whole number, 1 or more"));
        options.codec.fit.longEdge = *n;
    }
    if (parser.isSet(maxSize)) {
        static const QRegularExpression form(QStringLiteral("^(\\d+)[xX](\\d+)$"));
        const QRegularExpressionMatch match = form.match(parser.value(maxSize));
        // H is only tried when W is valid, so the single !h test covers a bad form, a bad W and a
        // bad H.
        const std::optional<int> w
            = match.hasMatch() ? wholeNumber(match.captured(1), 1, 1 << 20) : std::nullopt;
        const std::optional<int> h = w ? wholeNumber(match.captured(2), 1, 1 << 20) : std::nullopt;
        if (!h)
            return usageError(QStringLiteral("--max-size takes WxH, such as 1920x1080"));
        options.codec.fit.maxWidth = *w;
        options.codec.fit.maxHeight = *h;
    }
    if (parser.isSet(maxBytes)) {
        const std::optional<qint64> n = byteCount(parser.value(maxBytes));
        if (!n)
            return usageError(
                QStringLiteral("--max-bytes takes a size such as 300000, 300k or 2M"));
        options.codec.fit.maxBytes = *n;
    }
    // The fit is compared with a default-built jpeg::Fit, so each fit option set above conflicts
    // with --lossless.
    if (options.codec.lossless && options.codec.fit != jpeg::Fit {})
        return usageError(
            QStringLiteral("--lossless keeps the picture as it is: no --long-edge, --max-size or "
                           "--max-bytes"));
    options.dryRun = parser.isSet(dryRun);
    // A dry run writes nothing, so it cannot be combined with --watch.
    if (options.dryRun && options.watch)
        return usageError(QStringLiteral("--dry-run writes nothing: it does not go with --watch"));
    options.base = parser.value(base);
    // --base needs a non-empty DIR as well as --keep-structure.
    if (parser.isSet(base) && (options.base.isEmpty() || !options.keepStructure))
        return usageError(QStringLiteral("--base DIR goes with --keep-structure"));
    // Checked last, so every option error is reported before this one. The paths may come from the
    // positional arguments, from --files-from alone, or from both.
    if (options.paths.isEmpty() && options.filesFrom.isEmpty())
        return usageError(QStringLiteral("no files or folders given"));
    return { ParsedCommandLine::Action::Run, options, {} };
}
