// The shared parts of the Apple Music detail pages: catalogue artwork, the
// content row, the detail header.
#include "AppleMusic/Views/AppleCatalogArtwork.h"
#include "AppleMusic/Views/AppleCatalogContentRow.h"
#include "AppleMusic/Views/MusicDetailHeader.h"
#include "LookKit/ClampedLabel.h"
#include "LookKit/Hardware.h"
#include "LookKit/LookKit.h"
#include "LookKit/PlainButton.h"

#include <QApplication>
#include <QTest>

#include <cmath>

using Kind = AppleCatalogItem::Kind;

namespace {

// Sets no artwork address, so artwork made from this item has only its placeholder to draw.
AppleCatalogItem item(Kind kind, const QString &name = QStringLiteral("Spaces"),
    const QString &artist = QStringLiteral("Nils Frahm"))
{
    AppleCatalogItem result;
    result.catalogID = QStringLiteral("42");
    result.name = name;
    result.artist = artist;
    result.kind = kind;
    return result;
}

// `color` at `opacity` over white.
QColor overWhite(const QColor &color, double opacity)
{
    // Blends one channel, given from 0 to 1, with white, whose channels are 1. A channel of 0.5 at
    // opacity 0.08 gives 0.04 + 0.92 = 0.96, which rounds to 245.
    const auto mix = [&](double channel) { return int(std::round((channel * opacity + (1 - opacity)) * 255)); };
    return QColor(mix(color.redF()), mix(color.greenF()), mix(color.blueF()));
}

// The tolerance holds for each channel by itself, so blending and edge smoothing may shift a
// colour slightly, but one channel that is far off is enough to fail.
bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// The widget drawn over white.
QImage overWhite(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // The flags leave out DrawWindowBackground, which Qt would use by default. With it the
    // widget's own palette background would cover the white, and the corner and tile colours could
    // not be compared.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

class AppleMusicDetailKitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { LookKit::apply(); }

    void artworkShapeAndPlaceholder_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<qreal>("radius");
        QTest::newRow("song") << Kind::song << 52.0 << "music.note" << 10.0;
        QTest::newRow("artist 40") << Kind::artist << 40.0 << "person.fill" << 20.0;
        // An artist's radius is half the side, which makes a circle: 40 gives 20 and 156 gives 78.
        // The other kinds keep 10 at whatever size they are drawn, as the two album rows show.
        QTest::newRow("artist 156") << Kind::artist << 156.0 << "person.fill" << 78.0;
        QTest::newRow("album 40") << Kind::album << 40.0 << "square.stack.fill" << 10.0;
        QTest::newRow("album 180") << Kind::album << 180.0 << "square.stack.fill" << 10.0;
        QTest::newRow("playlist") << Kind::playlist << 80.0 << "music.note.list" << 10.0;
        QTest::newRow("station") << Kind::station << 156.0 << "dot.radiowaves.left.and.right" << 10.0;
    }
    void artworkShapeAndPlaceholder()
    {
        QFETCH(Kind, kind);
        QFETCH(qreal, size);
        QFETCH(QString, symbol);
        QFETCH(qreal, radius);
        AppleCatalogArtwork artwork(item(kind), size);
        QCOMPARE(artwork.size(), QSize(int(size), int(size)));
        QCOMPARE(artwork.placeholderSymbol(), symbol);
        QCOMPARE(artwork.cornerRadius(), radius);

        // Drawn: the corner is cut away by the radius, the tile inside it is
        // orange at 0.08 (no artwork address, so the placeholder stays).
        const QImage image = overWhite(artwork);
        const QColor tile = overWhite(Hardware::orange(), 0.08);
        // On the diagonal, a corner arc of radius r lies r × (1 − 0.7071) from both edges. For
        // radius 10 that is 2.93, rounded up to 3, and two pixels more for the smoothed edge give
        // 5; for radius 78 it is 22.8, which gives 25.
        const int inset = int(std::ceil(radius * (1 - M_SQRT1_2))) + 2; // just inside the rounded corner
        QVERIFY(near(image.pixelColor(0, 0), Qt::white));
        QVERIFY2(near(image.pixelColor(inset, inset), tile), qPrintable(image.pixelColor(inset, inset).name()));
        const int outside = int(std::floor(radius * (1 - M_SQRT1_2))) - 2; // just outside it
        // Radius 10 gives 0, radius 20 gives 3 and radius 78 gives 20. A radius below about 6.8
        // would give a negative place, outside the image, where pixelColor has no pixel to read.
        if (outside >= 0)
            QVERIFY(near(image.pixelColor(outside, outside), Qt::white));
        // The glyph is drawn in orange at the centre.
        bool orangeGlyph = false;
        // The scan stops at the first pixel close to orange. The wide tolerance of 30 allows for
        // thin strokes that smoothing has blended with the tile, while the tile itself is 92 parts
        // in 100 white.
        for (int y = 0; y < image.height() && !orangeGlyph; ++y)
            for (int x = 0; x < image.width() && !orangeGlyph; ++x)
                orangeGlyph = near(image.pixelColor(x, y), Hardware::orange(), 30);
        QVERIFY(orangeGlyph);
    }

    void contentRowClampsItsLines()
    {
        const QString longName = QStringLiteral("A song whose name goes on and on across the row, much longer than "
                                                "any row could ever show on two lines of text at this width");
        AppleCatalogContentRow row(item(Kind::song, longName, QStringLiteral("An artist with a long name as well")));
        // heightForWidth gives -1 for a widget whose height does not depend on its width, so the
        // size hint steps in then.
        row.resize(300, row.heightForWidth(300) > 0 ? row.heightForWidth(300) : row.sizeHint().height());
        QVERIFY(row.minimumHeight() >= 60);
        // With this attribute Qt hands clicks to what lies under the row, so a button that holds
        // the row still gets them.
        QVERIFY(row.testAttribute(Qt::WA_TransparentForMouseEvents));
        // The name is laid out at 220 wide without being painted. It needs more than two lines
        // there, so the second has to end in the ellipsis, U+2026.
        QCOMPARE(row.nameLabel()->layoutLines(220).size(), 2);
        QVERIFY(row.nameLabel()->layoutLines(220).last().endsWith(QChar(0x2026)));
        QCOMPARE(row.artistLabel()->maxLines(), 1);
        QCOMPARE(row.artwork()->size(), QSize(52, 52));
        // A short row still stands 60 high.
        AppleCatalogContentRow shortRow(item(Kind::song, QStringLiteral("Says"), QString()));
        // Either bound is enough, because a layout respects the minimum height as well as the
        // hint.
        QVERIFY(shortRow.sizeHint().height() >= 60 || shortRow.minimumHeight() >= 60);
    }

    void headerButtonByPlace_data()
    {
        QTest::addColumn<bool>("pushed");
        QTest::addColumn<bool>("artist");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("identifier");
        QTest::newRow("artist in browser") << true << true << "chevron.left" << "Back" << "closeArtist";
        QTest::newRow("collection in browser") << true << false << "chevron.left" << "Back" << "closeCollection";
        // Being pushed decides the symbol, and being an artist decides the identifier. The spoken
        // label needs both: it is "Back" when pushed, and otherwise names what is closed.
        QTest::newRow("artist in overlay") << false << true << "xmark" << "Close artist" << "closeArtist";
        QTest::newRow("collection in overlay") << false << false << "xmark" << "Close collection" << "closeCollection";
    }
    void headerButtonByPlace()
    {
        QFETCH(bool, pushed);
        QFETCH(bool, artist);
        QFETCH(QString, symbol);
        QFETCH(QString, label);
        QFETCH(QString, identifier);
        int dismissed = 0;
        MusicEnvironment environment;
        // The callback holds the counter by reference, so the counter is declared before the
        // header that will call it.
        environment.dismiss = [&dismissed] { ++dismissed; };
        if (pushed)
            environment.openMusicDestination = [](const MusicDestination &) {};
        // The environment tells the header where it stands only through openMusicDestination: set
        // means inside the browser, unset means an overlay. The callback's body is empty because
        // only its presence counts here.
        MusicDetailHeader header(environment, QStringLiteral("Spaces"), artist);
        PlainButton *close = header.findChild<PlainButton *>(identifier);
        QVERIFY(close);
        QCOMPARE(close->symbol(), symbol);
        QCOMPARE(close->accessibleName(), label);
        QCOMPARE(close->size(), QSize(44, 44));
        close->click();
        // Exactly one call, so the click is not passed on twice.
        QCOMPARE(dismissed, 1);
        // Without artwork: the button and the title only.
        QVERIFY(!header.findChild<AppleCatalogArtwork *>());
        QCOMPARE(header.titleLabel()->text(), QStringLiteral("Spaces"));
        // Only the pixel size is compared, so a change of family or weight in the heading font
        // does not show here.
        QCOMPARE(header.titleLabel()->font().pixelSize(), ControllerType::heading().pixelSize());
    }

    void headerArtworkComesAndGoes()
    {
        // An empty environment is enough, since the artwork is given and taken away through
        // setArtwork alone.
        MusicDetailHeader header(MusicEnvironment{}, QStringLiteral("Nils Frahm"), true);
        QVERIFY(!header.artwork());
        header.setArtwork(item(Kind::artist, QStringLiteral("Nils Frahm")));
        QVERIFY(header.artwork());
        QCOMPARE(header.artwork()->size(), QSize(40, 40));
        // Half of the 40 wide picture, so an artist is a circle in the header too.
        QCOMPARE(header.artwork()->cornerRadius(), 20.0);
        // An empty optional removes the artwork widget altogether, after which artwork() is null
        // again. Callers therefore have to check the pointer and not keep an earlier one.
        header.setArtwork(std::nullopt);
        QVERIFY(!header.artwork());
    }
};

QTEST_MAIN(AppleMusicDetailKitTest)
#include "tst_apple_music_detail_kit.moc"
