#pragma once

#include <QColor>
#include <QObject>

namespace orbiq::shell {

// The palette of the theme shown, for QML as the singleton Theme: the window
// sets dark from the Material theme it resolved, and every screen takes its
// colours from here.
class Theme : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY changed)
  Q_PROPERTY(QColor surface READ surface NOTIFY changed)
  Q_PROPERTY(QColor card READ card NOTIFY changed)
  Q_PROPERTY(QColor cardBorder READ cardBorder NOTIFY changed)
  Q_PROPERTY(QColor panel READ panel NOTIFY changed)
  Q_PROPERTY(QColor panelHovered READ panelHovered NOTIFY changed)
  Q_PROPERTY(QColor panelPressed READ panelPressed NOTIFY changed)
  Q_PROPERTY(QColor secondaryText READ secondaryText NOTIFY changed)
  Q_PROPERTY(QColor divider READ divider NOTIFY changed)
  Q_PROPERTY(QColor accent READ accent NOTIFY changed)
  Q_PROPERTY(QColor link READ link NOTIFY changed)
  Q_PROPERTY(QColor selectedFill READ selectedFill NOTIFY changed)
  Q_PROPERTY(QColor danger READ danger NOTIFY changed)
  Q_PROPERTY(QColor warning READ warning NOTIFY changed)
  Q_PROPERTY(QColor success READ success NOTIFY changed)
  Q_PROPERTY(QColor badge READ badge NOTIFY changed)
  Q_PROPERTY(QColor bannerFill READ bannerFill NOTIFY changed)
  Q_PROPERTY(QColor bannerBorder READ bannerBorder NOTIFY changed)
  Q_PROPERTY(QColor disabledFill READ disabledFill NOTIFY changed)
  Q_PROPERTY(QColor disabledText READ disabledText NOTIFY changed)
  Q_PROPERTY(QColor toastFill READ toastFill NOTIFY changed)
  Q_PROPERTY(QColor errorToastFill READ errorToastFill NOTIFY changed)
  Q_PROPERTY(QColor windowBorder READ windowBorder NOTIFY changed)
  Q_PROPERTY(QColor icon READ icon NOTIFY changed)
  Q_PROPERTY(QColor closeHoverFill READ closeHoverFill NOTIFY changed)
  // With its opacity as the colour's alpha.
  Q_PROPERTY(QColor dimming READ dimming NOTIFY changed)

 public:
  using QObject::QObject;

  bool dark() const { return dark_; }
  void setDark(bool dark);

  QColor surface() const;
  QColor card() const;
  QColor cardBorder() const;
  QColor panel() const;
  QColor panelHovered() const;
  QColor panelPressed() const;
  QColor secondaryText() const;
  QColor divider() const;
  QColor accent() const;
  QColor link() const;
  QColor selectedFill() const;
  QColor danger() const;
  QColor warning() const;
  QColor success() const;
  QColor badge() const;
  QColor bannerFill() const;
  QColor bannerBorder() const;
  QColor disabledFill() const;
  QColor disabledText() const;
  QColor toastFill() const;
  QColor errorToastFill() const;
  QColor windowBorder() const;
  QColor icon() const;
  QColor closeHoverFill() const;
  QColor dimming() const;

 signals:
  void changed();

 private:
  bool dark_ = false;
};

}  // namespace orbiq::shell
