#!/usr/bin/python3
"""Prints the desktop menu as a freedesktop menu reader (python3-xdg) builds it.

    menu_tree.py CONFIG_DIR

CONFIG_DIR gets a "menus/applications.menu" like a desktop's own (an
Accessories menu for utilities, "Other" for what no menu takes, and the
merged-menu folders) and becomes XDG_CONFIG_DIRS; XDG_DATA_DIRS names it
too, so that only the user's own launchers ($XDG_DATA_HOME) are read. Prints one line
per entry: "MENU/SUBMENU<TAB>NAME<TAB>ICON", and "MENU/SUBMENU/<TAB>NAME<TAB>ICON"
for each menu's own directory entry.
"""
import os
import sys

APPLICATIONS_MENU = """<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN"
 "http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd">
<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <DefaultMergeDirs/>
  <Menu>
    <Name>Accessories</Name>
    <Include><Category>Utility</Category></Include>
  </Menu>
  <Menu>
    <Name>Other</Name>
    <OnlyUnallocated/>
    <Include><All/></Include>
  </Menu>
</Menu>
"""


def walk(menu, path):
    for entry in menu.getEntries():
        if hasattr(entry, "getEntries"):
            sub = path + "/" + entry.getName()
            d = entry.Directory.DesktopEntry if entry.Directory else None
            print("%s/\t%s\t%s" % (sub, d.getName() if d else "", d.getIcon() if d else ""))
            walk(entry, sub)
        elif hasattr(entry, "DesktopEntry"):
            de = entry.DesktopEntry
            print("%s\t%s\t%s" % (path, de.getName(), de.getIcon()))


def main():
    config = sys.argv[1]
    os.makedirs(os.path.join(config, "menus"), exist_ok=True)
    with open(os.path.join(config, "menus", "applications.menu"), "w") as f:
        f.write(APPLICATIONS_MENU)
    os.environ["XDG_CONFIG_DIRS"] = config
    os.environ["XDG_DATA_DIRS"] = config
    os.environ.pop("XDG_MENU_PREFIX", None)
    import xdg.Menu  # reads the folders from the environment when imported
    walk(xdg.Menu.parse(os.path.join(config, "menus", "applications.menu")), "Applications")


if __name__ == "__main__":
    main()
