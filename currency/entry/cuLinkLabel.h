/*
 * Provides a label that can be given the look of a link and calls OnClick when the left mouse
 * button is released.
 */
#pragma once

#include <QLabel>
#include <QMouseEvent>

#include <functional>

// A label that acts as a link while it is one.
class TLinkLabel : public QLabel
{
public:
  using QLabel::QLabel;
  std::function<void()> OnClick;
  bool Link = false;
  void SetLink(bool link)
  {
    Link = link;
    QFont f = font();
    f.setUnderline(link);
    setFont(f);
    setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Just WindowText, the role a label draws with, is replaced; Link and Text are read but not
    // changed, so the look can be switched back and forth.
    QPalette p = palette();
    p.setColor(QPalette::WindowText, link ? palette().color(QPalette::Link) : palette().color(QPalette::Text));
    setPalette(p);
  }

protected:
  void mouseReleaseEvent(QMouseEvent* e) override
  {
    if (e->button() == Qt::LeftButton && OnClick)
      OnClick();
  }
};
