#pragma once

#include "support/jpegfixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Hostile inputs for the loader, the converter and the run, made at test time: damaged and
// lying JPEGs, metadata of every kind, other formats under a .jpg name, awkward file names.
// The content cases are also the fuzzer's seed corpus.
namespace hostile {
enum class Outcome {
    Reduced, // a clean JPEG of the same displayed size, metadata and colour space kept
    Invalid, // the invalid-picture message; nothing written
    ErrorBox, // the run's error box for that file; nothing written
    // Damage libjpeg may not notice (a flipped bit can decode to other valid coefficients):
    // reduced exactly when the loader accepts the file, otherwise the invalid-picture message.
    LoaderDecides,
    // In place, a picture that is not a JPEG: the box saying only a JPEG is replaced; nothing
    // written.
    NotAJpeg,
    // A file that holds more than its picture, with pointers that do not match: the box saying
    // so; nothing written.
    MoreThanOnePicture,
};

struct Case {
    QString row; // the data-table row name
    QString fileName; // the name the file gets on disk
    QByteArray bytes;
    Outcome toFolder = Outcome::Reduced; // "Save results to this folder:"
    Outcome inPlace = Outcome::Reduced; // "Save results in folder of original file"
    bool large = false; // photo-sized: left out of the fuzzer's seeds
};

// Every kind of picture data, each under an ordinary name ending in .jpg.
QList<Case> contentCases(bool includeLarge = true);
// Awkward names, each holding a small valid picture with an orientation.
QList<Case> nameCases();
// A photo-sized JPEG made cheaply: a smooth gradient at a low quality, baseline.
QByteArray photoSized(int width, int height, const QList<fixtures::JpegMarker>& markers = {});
// A photo-like JPEG at quality 95; with camera, an orientation and a two-segment ICC profile.
QByteArray photo(int width, int height, bool camera = false);
// A GIF of two frames that loops.
QByteArray animatedGif(int width, int height);
// Writes every small content case into folder, one file each (the fuzzer's seeds).
int writeCorpus(const QString& folder);

// A full libjpeg decode that keeps no pixels: what a viewer would make of the file.
struct JpegCheck {
    bool decoded = false; // decoded to the end without an error
    int warnings = 0; // corrupt-data warnings on the way: a clean file has none
    int width = 0, height = 0, components = 0;
    int colorSpace = 0; // J_COLOR_SPACE of the file
    QList<fixtures::JpegMarker> kept; // APP1, ICC APP2, APP13 and COM segments in file order
    bool clean() const { return decoded && warnings == 0; }
};
JpegCheck checkJpeg(const QByteArray& jpeg);

// What a reduction of source must show: its size, components and the segments it keeps.
// Empty when source is not a picture the reduction keeps as it is (the caller's expectation).
struct Expected {
    int width = 0, height = 0, components = 3;
    QList<fixtures::JpegMarker> kept;
};
Expected expectedFor(const QByteArray& source);
}
