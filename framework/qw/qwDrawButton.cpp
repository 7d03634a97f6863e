/*
 * Draws a push button or passive plate by hand, with helpers for shifting colours and shortening
 * text. The property setters store a value and request a repaint, so several changes in a row can
 * share one paint. Mouse enter and leave keep the hover flag, which CurrentColor combines with the
 * pressed, enabled and static states to choose the fill. Painting then goes in layers: background,
 * focus outline, and last either the owner's callback or the caption.
 */
#include "qwDrawButton.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QColor Saturate(const QColor& color, double factor)
{
  float h = 0, s = 0, l = 0, a = 0;
  color.getHslF(&h, &s, &l, &a);
  // Without the clamp, saturation 0.6 with factor 2 would pass 1.2, and fromHslF answers an
  // invalid colour for components out of range.
  return QColor::fromHslF(h, std::clamp(float(s * factor), 0.0f, 1.0f), l, a);
}

QColor CombineColors(const QColor& a, const QColor& b, int weight, int total)
{
  if (total <= 0)
    return a;
  const int w = std::clamp(weight, 0, total);
  // Integer arithmetic that truncates: with w 1 of total 4, channels 200 and 100 give (200 + 300)
  // / 4 = 125.
  const auto mix = [&](int x, int y) { return (x * w + y * (total - w)) / total; };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

QString ModifyStringWithEndEllipses(const QString& text, const QFontMetrics& metrics, int width)
{
  return metrics.elidedText(text, Qt::ElideRight, width);
}

TVexalDrawButton::TVexalDrawButton(QWidget* parent) : QAbstractButton(parent)
{
  // The hot and pressed colours stay invalid here, which CurrentColor takes as "not set".
  fColor = palette().color(QPalette::Button);
  setAttribute(Qt::WA_Hover);
  setMouseTracking(true);
}

void TVexalDrawButton::SetShape(TShape shape)
{
  fShape = shape;
  update();
}

void TVexalDrawButton::SetColor(const QColor& color)
{
  fColor = color;
  update();
}

void TVexalDrawButton::SetHotColor(const QColor& color)
{
  fHotColor = color;
  update();
}

void TVexalDrawButton::SetPressedColor(const QColor& color)
{
  fPressedColor = color;
  update();
}

void TVexalDrawButton::SetAlignment(Qt::Alignment alignment)
{
  fAlignment = alignment;
  update();
}

void TVexalDrawButton::SetWordWrap(bool on)
{
  fWordWrap = on;
  update();
}

void TVexalDrawButton::SetPadding(int padding)
{
  fPadding = std::max(0, padding);
  update();
}

void TVexalDrawButton::SetStatic(bool on)
{
  fStatic = on;
  // Switching static off sets StrongFocus whatever policy the button had before.
  setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
  update();
}

QColor TVexalDrawButton::CurrentColor() const
{
  if (!fStatic && isEnabled()) {
    // Pressed is tested before hot because a held button is normally under the mouse too; with no
    // pressed colour set, it falls through to the hot one.
    if (isDown() && fPressedColor.isValid())
      return fPressedColor;
    if (fHot && fHotColor.isValid())
      return fHotColor;
  }
  return fColor;
}

QSize TVexalDrawButton::sizeHint() const
{
  const QFontMetrics m(font());
  const QSize size = m.size(Qt::TextShowMnemonic, text().isEmpty() ? QStringLiteral("XX") : text());
  return size + QSize(2 * fPadding + 8, 2 * fPadding + 4);
}

bool TVexalDrawButton::hitButton(const QPoint& pos) const { return !fStatic && QAbstractButton::hitButton(pos); }

void TVexalDrawButton::enterEvent(QEnterEvent* event)
{
  fHot = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TVexalDrawButton::leaveEvent(QEvent* event)
{
  fHot = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void TVexalDrawButton::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The half-pixel inset keeps the one-pixel focus outline, which is centred on the path, inside
  // the widget: a width of 100 spans 0.5 to 99.5.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  if (fShape == dbsEllipse)
    path.addEllipse(r);
  else
    path.addRoundedRect(r, 6, 6);
  p.fillPath(path, CurrentColor());
  if (hasFocus() && !fStatic) {
    p.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    p.drawPath(path);
  }
  const QRect inner = rect().adjusted(fPadding, fPadding, -fPadding, -fPadding);
  if (OnDrawItem) {
    // The callback replaces the caption, so an owner that wants the text must draw it.
    OnDrawItem(p, inner, this);
    return;
  }
  p.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Disabled, QPalette::Text));
  p.drawText(inner, fAlignment.toInt() | (fWordWrap ? int(Qt::TextWordWrap) : 0), text());
}
