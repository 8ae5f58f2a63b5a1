// The face the utility's windows take on a Japanese system.
#pragma once

#include <QString>

namespace nvc::texts {

// "MS UI Gothic", the face the Japanese captions are written for. fontconfig knows no face of
// that name: the first call makes it stand for the installed Japanese sans-serif face, a Gothic
// one before any other (it stays unresolved when no face has Japanese glyphs).
QString JapaneseFace();

}  // namespace nvc::texts
