/*
 * Gives the fixed Japanese face name and, on the first call only, maps it to the best-scoring
 * installed Japanese family.
 */
#include "utility/texts/japanese_face.h"

#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace nvc::texts {
namespace {

QString InstalledJapaneseFamily() {
    const QStringList families = QFontDatabase::families(QFontDatabase::Japanese);
    // Sans or Gothic adds 4, JP adds 2, and Serif, Mincho or Mono takes away 8: a name with Sans
    // and JP scores 6, one with Serif and JP scores -6.
    const auto score = [](const QString& family) {
        int s = 0;
        if (family.contains(QStringLiteral("Sans")) || family.contains(QStringLiteral("Gothic")))
            s += 4;
        if (family.contains(QStringLiteral("JP"))) s += 2;
        if (family.contains(QStringLiteral("Serif")) || family.contains(QStringLiteral("Mincho")) ||
            family.contains(QStringLiteral("Mono")))
            s -= 8;
        return s;
    };
    QString best;
    for (const QString& family : families) {
        // Only a strictly higher score replaces the best, so on a tie the earlier family stays.
        if (best.isEmpty() || score(family) > score(best)) best = family;
    }
    return best;
}

}  // namespace

QString JapaneseFace() {
    static const QString face = [] {
        const QString name = QStringLiteral("MS UI Gothic");
        if (const QString installed = InstalledJapaneseFamily(); !installed.isEmpty())
            QFont::insertSubstitution(name, installed);
        return name;
    }();
    return face;
}

}  // namespace nvc::texts
