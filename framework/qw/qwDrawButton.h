#pragma once

// A button that draws itself: a rounded rectangle or an ellipse in its own colour, a hot colour under the mouse
// and a pressed colour while held, the caption aligned as set (word-wrapped when asked), and an owner's drawing
// on top (the prices of a dealing button). A static one is a coloured plate: no focus, no clicks.

#include <QAbstractButton>
#include <QColor>

#include <functional>

// The colour with its saturation multiplied by factor (held within the colour space).
QColor Saturate(const QColor& color, double factor);
// The mix of two colours: weight parts of a in total parts (the rest of b).
QColor CombineColors(const QColor& a, const QColor& b, int weight, int total);
// The text shortened with "..." at its end to fit width in the font's metrics.
QString ModifyStringWithEndEllipses(const QString& text, const QFontMetrics& metrics, int width);

class TVexalDrawButton : public QAbstractButton
{
  Q_OBJECT
public:
  enum TShape
  {
    dbsRoundRect,
    dbsEllipse
  };
  // The owner's drawing, after the background: the painter, the button's rectangle less its padding.
  using TDrawItem = std::function<void(QPainter& painter, const QRect& rect, TVexalDrawButton* button)>;

  explicit TVexalDrawButton(QWidget* parent = nullptr);

  TShape Shape() const { return fShape; }
  void SetShape(TShape shape);
  QColor Color() const { return fColor; }
  void SetColor(const QColor& color);
  QColor HotColor() const { return fHotColor; }
  void SetHotColor(const QColor& color);
  QColor PressedColor() const { return fPressedColor; }
  void SetPressedColor(const QColor& color);
  Qt::Alignment Alignment() const { return fAlignment; }
  void SetAlignment(Qt::Alignment alignment);
  bool WordWrap() const { return fWordWrap; }
  void SetWordWrap(bool on);
  int Padding() const { return fPadding; }
  void SetPadding(int padding);
  // A plate: not a tab stop, never pressed.
  bool Static() const { return fStatic; }
  void SetStatic(bool on);
  TDrawItem OnDrawItem;

  // The colour the button is drawn in now (hot, pressed or its own).
  QColor CurrentColor() const;
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

private:
  TShape fShape = dbsRoundRect;
  QColor fColor, fHotColor, fPressedColor;
  Qt::Alignment fAlignment = Qt::AlignCenter;
  bool fWordWrap = false;
  int fPadding = 4;
  bool fStatic = false;
  bool fHot = false;
};
