# Packages the build needs (sourced by ./run and ./test).
BUILD_PACKAGES=(
    g++ cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-base-private-dev qt6-svg-dev qt6-webengine-dev qt6-qpa-plugins libgl-dev
    qcoro-qt6-dev qtkeychain-qt6-dev libavahi-client-dev libicu-dev libboost1.81-dev
    libxcb1-dev libxcb-xinput-dev libxcb-res0-dev
)
# The fonts the views draw with.
FONT_PACKAGES=(fonts-inter fonts-jetbrains-mono fonts-quicksand fonts-wqy-microhei fonts-noto-color-emoji fonts-dejavu-core)
# Also needed to run the application (and where no display is running);
# guest mode finds the speakers through the Avahi daemon.
RUN_PACKAGES=(xvfb xauth avahi-daemon "${FONT_PACKAGES[@]}")
# What the tests need besides the build; the desktop shells the tray icon's
# checks run on: GNOME Shell (on Mesa's software GL) with its AppIndicator
# extension, and Xfce's window manager, panel and settings daemon; Xorg with
# its dummy video driver and xrandr for several monitors; GTK's platform
# theme for Qt, which Qt loads on those desktops where it is installed.
TEST_PACKAGES=("${FONT_PACKAGES[@]}" xvfb xauth openbox trayer xdotool x11-utils python3 avahi-daemon avahi-utils dbus dbus-x11 gnome-keyring libsecret-tools iproute2 util-linux
    gnome-shell gnome-shell-extension-appindicator libgl1-mesa-dri libglib2.0-bin xfwm4 xfce4-panel xfconf
    at-spi2-core python3-pyatspi gir1.2-atspi-2.0
    xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils qt6-gtk-platformtheme)
