// The tray icon's pictures: the one for trays that take a picture reads on
// dark and light panels alike, and playing and paused stay told apart; the
// symbolic icons are written where a tray can look them up by name.
#include "App/TrayIconImage.h"

#include <QGuiApplication>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

namespace {
// How many of the picture's pixels, drawn over `panel`, differ clearly in
// lightness from the panel.
int standingOut(const QImage &picture, const QColor &panel)
{
    QImage seen(picture.size(), QImage::Format_RGB32);
    seen.fill(panel);
    QPainter(&seen).drawImage(0, 0, picture);
    int count = 0;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x) {
            if (std::abs(QColor(seen.pixel(x, y)).lightnessF() - panel.lightnessF()) > 0.4)
                ++count;
        }
    }
    return count;
}
} // namespace

class TrayIconImageTest : public QObject {
    Q_OBJECT
private slots:
    void thePictureReadsOnEveryPanel_data()
    {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QColor>("panel");
        for (const char *symbol : {"hifispeaker", "hifispeaker.fill"}) {
            for (const QColor &panel : {QColor(0, 0, 0), QColor(30, 30, 30), QColor(60, 64, 70), QColor(150, 150, 150),
                     QColor(236, 236, 236), QColor(255, 255, 255)})
                QTest::addRow("%s on %s", symbol, qPrintable(panel.name())) << QString::fromLatin1(symbol) << panel;
        }
    }
    void thePictureReadsOnEveryPanel()
    {
        QFETCH(QString, symbol);
        QFETCH(QColor, panel);
        // The tray's usual size; an eighth of the square is about the thin
        // glyph's ink alone.
        const QImage picture = TrayIconImage::image(symbol, 22);
        QCOMPARE(picture.size(), QSize(22, 22));
        QVERIFY2(standingOut(picture, panel) >= 22 * 22 / 8,
            qPrintable(QStringLiteral("%1 pixels stand out").arg(standingOut(picture, panel))));
    }

    void playingAndPausedDiffer()
    {
        for (int size : {16, 22, 48}) {
            const QImage playing = TrayIconImage::image(QStringLiteral("hifispeaker.fill"), size);
            const QImage paused = TrayIconImage::image(QStringLiteral("hifispeaker"), size);
            const QColor panel(30, 30, 30);
            QVERIFY(standingOut(playing, panel) > standingOut(paused, panel) * 5 / 4);
        }
    }

    void theSymbolicIconsAreWrittenAsAnIconTheme()
    {
        QTemporaryDir folder;
        QVERIFY(TrayIconImage::writeTheme(folder.path()));
        for (const char *symbol : {"hifispeaker", "hifispeaker.fill"}) {
            const QString name = TrayIconImage::symbolicName(QString::fromLatin1(symbol));
            QVERIFY(name.endsWith(QLatin1String("-symbolic")));
            QVERIFY2(QFile::exists(folder.filePath(QStringLiteral("hicolor/scalable/status/%1.svg").arg(name))), qPrintable(name));
        }
        QVERIFY(TrayIconImage::symbolicName(QStringLiteral("hifispeaker")) != TrayIconImage::symbolicName(QStringLiteral("hifispeaker.fill")));

        // Looked up by name through the folder's theme index, as GTK's trays
        // (and Qt) read a theme folder.
        QIcon::setThemeSearchPaths({folder.path()});
        QIcon::setThemeName(QStringLiteral("hicolor"));
        for (const char *symbol : {"hifispeaker", "hifispeaker.fill"}) {
            const QString name = TrayIconImage::symbolicName(QString::fromLatin1(symbol));
            QVERIFY2(QIcon::hasThemeIcon(name), qPrintable(name));
            QVERIFY(!QIcon::fromTheme(name).pixmap(22).isNull());
        }
    }
};

QTEST_MAIN(TrayIconImageTest)
#include "tst_tray_icon_image.moc"
