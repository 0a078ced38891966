#!/usr/bin/python3
"""A screen reader's view of the running program, through libatspi (the
library Orca reads the desktop with) on the accessibility bus.

usage: atspi-client.py dump
       atspi-client.py <scenario> <language>   (scenarios: pages, cancel, escape, language, orca)
       atspi-client.py phrases <language>      (what Orca must say, one a line)
       atspi-client.py speech <orca debug log> (what Orca said, an utterance a line)

orca is pages at a listener's pace: a screen reader drops the focus events of
a control the focus has already left, as when a user tabs quickly. language
chooses 日本語 in the language pop-up and expects the page in Japanese.

Prints what it finds; exits 1 with the reason on the first failed check."""

import re
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# The interface calls used here are the ones Orca 43 uses; newer names exist.
warnings.filterwarnings("ignore", category=DeprecationWarning)

APPLICATION = "kestrune-downloader"

# The texts a page shows, per language.
TEXTS = {
    "en": {
        "next": "Next", "back": "Back", "cancel": "Cancel", "browse": "Browse", "open": "Open Folder",
        "language": "Language", "language-choice": "English", "folder": "Choose save location",
        "welcome": "Welcome to Kestrune", "downloading": "Downloading",
        "success": "Downloading Success", "cancelled": "The download was cancelled.",
        "progress": "Downloading",
    },
    "ja": {
        "next": "次へ", "back": "戻る", "cancel": "キャンセル", "browse": "参照", "open": "フォルダーを開く",
        "language": "言語", "language-choice": "日本語", "folder": "保存場所を選択",
        "welcome": "ようこそ KESTRUNE へ", "downloading": "ダウンロード中",
        "success": "ダウンロードに成功しました", "cancelled": "ダウンロードはキャンセルされました。",
        "progress": "ダウンロード中",
    },
    "zh": {
        "next": "下一步", "back": "返回", "cancel": "取消", "browse": "浏览", "open": "打开目录",
        "language": "语言", "language-choice": "简体中文", "folder": "请选择保存路径",
        "welcome": "欢迎使用 Kestrune", "downloading": "下载中",
        "success": "下载成功", "cancelled": "下载已取消。",
        "progress": "下载中",
    },
}

# What each page must expose: (role, name key) pairs, in reading order; a key
# starting with "~" asks for a name that contains the text (a label of lines).
# The page itself is a panel named after its title.
PAGES = {
    "welcome": [("frame", None), ("panel", "welcome"), ("label", "welcome"), ("entry", "folder"),
                ("push button", "browse"), ("label", "language"), ("combo box", "language"), ("push button", "next")],
    "downloading": [("frame", None), ("panel", "downloading"), ("label", "downloading"), ("progress bar", "progress"),
                    ("push button", "cancel")],
    "finished": [("frame", None), ("panel", "success"), ("label", "success"), ("push button", "open")],
    "cancelled": [("frame", None), ("panel", None), ("label", "~cancelled"), ("push button", "open")],
}

# What a page's panel describes: a text its description holds.
DESCRIPTIONS = {"finished": "installer", "cancelled": "cancelled"}


def phrases(language):
    """What Orca must have said in a run of the pages: the window, each
    page's title (said as the focus enters the page) and its controls."""
    texts = TEXTS[language]
    return [APPLICATION + " frame", texts["welcome"], texts["folder"] + " entry", texts["next"] + " push button",
            texts["language"] + " combo box", texts["downloading"], texts["cancel"] + " push button", "percent",
            texts["success"], texts["open"] + " push button"]


class Failure(Exception):
    pass


def pump(seconds=0.05):
    """Lets libatspi take in the bus's messages (events) for a moment."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)


def wait_until(what, check, timeout=20.0):
    end = time.monotonic() + timeout
    while True:
        try:
            result = check()
        except GLib.Error:
            result = None
        if result:
            return result
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        pump(0.1)


def find_application():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == APPLICATION:
            return app
    return None


def walk(node, depth=0):
    yield node, depth
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield from walk(child, depth + 1)


def entries(app):
    """(role, name, node) of every object below the application, in order."""
    return [(node.get_role_name(), node.get_name(), node) for node, _ in walk(app)][1:]


def dump(app):
    for node, depth in walk(app):
        states = node.get_state_set()
        extra = []
        if states.contains(Atspi.StateType.FOCUSED):
            extra.append("focused")
        interfaces = node.get_interfaces()
        if "Value" in interfaces:
            extra.append("value=%g text=%r" % (Atspi.Value.get_current_value(node), Atspi.Value.get_text(node)))
        if "Text" in interfaces:
            extra.append("text=%r" % Atspi.Text.get_text(node, 0, -1))
        if "Action" in interfaces:
            extra.append("actions=%s" % [Atspi.Action.get_action_name(node, i) for i in range(Atspi.Action.get_n_actions(node))])
        print("%s%s %r %s" % ("  " * depth, node.get_role_name(), node.get_name(), " ".join(extra)))


def expect_page(app, page, language, kept=()):
    """kept: texts that stay in the language the page was built in."""
    texts = dict(TEXTS[language])
    for key, built_in in kept:
        texts[key] = TEXTS[built_in][key]
    wanted = [(role, texts[key.lstrip("~")] if key else None, bool(key) and key.startswith("~"))
              for role, key in PAGES[page]]

    def matches(found, role, name, within):
        return found[0] == role and (name is None or (name in found[1] if within else found[1] == name))

    def holds():
        found = [(role, name) for role, name, _ in entries(app)]
        position = 0
        for role, name, within in wanted:
            while position < len(found) and not matches(found[position], role, name, within):
                position += 1
            if position == len(found):
                return False
            position += 1
        return True

    try:
        wait_until("the %s page" % page, holds)
    except Failure:
        dump(app)
        raise
    panel = next(node for role, _, node in entries(app) if role == "panel")
    description = panel.get_description()
    if page in DESCRIPTIONS and language == "en" and DESCRIPTIONS[page] not in description:
        raise Failure("the %s page's description does not hold %r: %r" % (page, DESCRIPTIONS[page], description))
    print("%s page (%s): %s" % (page, language, ", ".join("%s %r" % (r, n) for r, n, _ in wanted)))


def find(app, role, name):
    for r, n, node in entries(app):
        if r == role and n == name:
            return node
    return None


def press(app, role, name):
    node = wait_until("%s %r" % (role, name), lambda: find(app, role, name))
    if "Action" not in node.get_interfaces() or Atspi.Action.get_n_actions(node) < 1:
        raise Failure("%s %r offers no action" % (role, name))
    action = Atspi.Action.get_action_name(node, 0)
    if not Atspi.Action.do_action(node, 0):
        raise Failure("%s %r refused its action" % (role, name))
    print("pressed %s %r through its action %r" % (role, name, action))


class FocusRecorder:
    def __init__(self):
        self.focused = []
        self.listener = Atspi.EventListener.new(self.heard)
        self.listener.register("object:state-changed:focused")

    def heard(self, event):
        if event.detail1 == 1 and event.source is not None:
            self.focused.append((event.source.get_role_name(), event.source.get_name()))


def key(name):
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def tab_moves_focus(app, recorder, pause):
    """Tab walks the controls: each press brings a focus event for the next one."""
    window = wait_until("the window", lambda: [n for r, _, n in entries(app) if r == "frame"])
    seen = []
    for _ in range(4):
        before = len(recorder.focused)
        key("Tab")
        wait_until("a focus event after Tab", lambda: len(recorder.focused) > before, timeout=10)
        seen.append(recorder.focused[-1])
        pump(pause)
    if len(set(seen)) < 2:
        raise Failure("Tab did not move the focus between controls: %s" % seen)
    print("Tab moved the focus through: %s" % ", ".join("%s %r" % f for f in seen))
    return window


def progress_rises(app, language):
    bar = wait_until("the progress bar", lambda: find(app, "progress bar", TEXTS[language]["progress"])
                     if TEXTS[language]["progress"] else next((n for r, _, n in entries(app) if r == "progress bar"), None))
    if "Value" not in bar.get_interfaces():
        raise Failure("the progress bar offers no value")
    first = Atspi.Value.get_current_value(bar)
    wait_until("the progress to rise", lambda: Atspi.Value.get_current_value(bar) > first, timeout=30)
    print("progress rose from %.3f to %.3f (%r), range %g..%g"
          % (first, Atspi.Value.get_current_value(bar), Atspi.Value.get_text(bar),
             Atspi.Value.get_minimum_value(bar), Atspi.Value.get_maximum_value(bar)))


def choose_language(app, language, choice):
    """Opens the language pop-up through the combo box's own action and
    chooses an entry of the menu that shows."""
    texts = TEXTS[language]
    box = wait_until("the language combo box", lambda: find(app, "combo box", texts["language"]))
    names = [Atspi.Action.get_action_name(box, i) for i in range(Atspi.Action.get_n_actions(box))]
    if "show menu" not in names or not Atspi.Action.do_action(box, names.index("show menu")):
        raise Failure("the language combo box does not open its menu: %s" % names)
    item = wait_until("the menu item %r" % TEXTS[choice]["language-choice"],
                      lambda: find(app, "menu item", TEXTS[choice]["language-choice"]))
    if not Atspi.Action.do_action(item, 0):
        raise Failure("the menu item %r refused its action" % TEXTS[choice]["language-choice"])
    print("chose %r in the language pop-up" % TEXTS[choice]["language-choice"])


def run(scenario, language):
    app = wait_until("the application " + APPLICATION, find_application, timeout=30)
    print("found the application %r on the accessibility bus" % app.get_name())
    texts = TEXTS[language]
    recorder = FocusRecorder()

    if scenario == "dump":
        pump(1)
        dump(app)
        return

    expect_page(app, "welcome", language)
    if scenario == "language":
        choose_language(app, language, "ja")
        # The Browse button keeps the language the page was built in.
        expect_page(app, "welcome", "ja", kept=[("browse", language)])
        return
    pause = 1.0 if scenario == "orca" else 0.0
    if scenario == "orca":
        scenario = "pages"
    if scenario == "pages":
        tab_moves_focus(app, recorder, pause)
    wait_until("Next to be enabled",
               lambda: (lambda n: n is not None and n.get_state_set().contains(Atspi.StateType.ENABLED))(find(app, "push button", texts["next"])),
               timeout=30)
    press(app, "push button", texts["next"])
    expect_page(app, "downloading", language)
    progress_rises(app, language)

    if scenario == "pages":
        expect_page(app, "finished", language)
    elif scenario == "cancel":
        press(app, "push button", texts["cancel"])
        expect_page(app, "cancelled", language)
    elif scenario == "escape":
        key("Escape")
        expect_page(app, "cancelled", language)


def main():
    scenario = sys.argv[1]
    language = sys.argv[2] if len(sys.argv) > 2 else "en"
    if scenario == "phrases":
        print("\n".join(phrases(language)))
        return
    if scenario == "speech":
        # An utterance can hold line breaks (a page's text); it ends at the
        # quote before its voice settings or at the end of a line.
        with open(language, encoding="utf-8", errors="replace") as log:
            said = re.findall(r"SPEECH OUTPUT: '(.*?)'(?=\{|\s*$)", log.read(), re.S | re.M)
        print("\n".join(" ".join(utterance.split()) for utterance in said))
        return
    Atspi.init()
    try:
        run(scenario, language)
    except Failure as failure:
        print("FAIL: %s" % failure)
        sys.exit(1)
    print("PASS: %s (%s)" % (scenario, language))


if __name__ == "__main__":
    main()
