#pragma once

#include "Platform/ViewTask.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <optional>

class ArtworkLoader;

// A fixed frame showing the image at a URL, with a placeholder (a rounded
// tile with a symbol) until and unless it arrives; nothing jumps when it
// does. Loads through an ArtworkLoader only while visible, in a keyed task
// cancelled when the URL changes, the view hides or is destroyed.
//
//   auto *art = new ArtworkView(QSize(56, 56), 8, this);
//   art->setPlaceholderSymbol("music.note");
//   art->setUrl(session->artwork());    // std::optional<QUrl>
class ArtworkView : public QWidget {
    Q_OBJECT
public:
    ArtworkView(QSize size, qreal cornerRadius, QWidget *parent = nullptr, ArtworkLoader *loader = nullptr);

    void setUrl(const std::optional<QUrl> &url);
    std::optional<QUrl> url() const { return m_url; }
    void setPlaceholderSymbol(const QString &symbol);
    QString placeholderSymbol() const { return m_placeholder; }
    // The placeholder's tile and symbol colours (ink at 0.06 and 0.3 unless set).
    void setPlaceholderColors(const QColor &fill, const QColor &symbol);
    qreal cornerRadius() const { return m_radius; }
    bool hasImage() const { return !m_image.isNull(); }
    QImage image() const { return m_image; }

signals:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void startLoad();
    void setImage(const QImage &image);
    QSize pixelSize() const;

    ArtworkLoader *m_loader;
    qreal m_radius;
    QString m_placeholder = QStringLiteral("music.note");
    QColor m_placeholderFill;
    QColor m_placeholderSymbolColor;
    std::optional<QUrl> m_url;
    QImage m_image;
    KeyedTask<QUrl> m_task;
};
