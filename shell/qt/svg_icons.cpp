/*
 * Turns the SVG files compiled into the program into icons. A toolbar index becomes a resource
 * path, and the SVG renderer draws each path onto transparent square pixmaps, one per requested
 * size, which are gathered into one QIcon.
 */
#include "shell/qt/svg_icons.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace kelvo {

QString ToolbarImagePath(int index) {
  if (index < 0 || index >= kToolbarImageCount) return {};
  return QStringLiteral(":/images/") +
         QLatin1String(ToolbarImageNames()[static_cast<std::size_t>(index)]) +
         QStringLiteral(".svg");
}

QIcon SvgIcon(const QString& path, std::initializer_list<int> sizes) {
  QSvgRenderer renderer(path);
  if (!renderer.isValid()) return {};
  QIcon icon;
  for (const int size : sizes) {
    QPixmap pixmap(size, size);
    // Filled first so the parts the SVG leaves undrawn stay transparent and hold no stray pixels.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // The painter is ended before the pixmap is added, so the drawing is complete.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon ToolbarImage(int index) {
  const QString path = ToolbarImagePath(index);
  if (path.isEmpty()) return {};
  return SvgIcon(path, {kToolbarImageSize, 2 * kToolbarImageSize});
}

QIcon ProgramIcon() {
  return SvgIcon(QStringLiteral(":/images/kelvo.svg"), {16, 32, 48, 64});
}

}  // namespace kelvo
