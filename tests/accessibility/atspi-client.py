#!/usr/bin/python3
"""A screen reader's view of the running program, through libatspi (the
library Orca reads the desktop with) on the accessibility bus.

usage: atspi-client.py dump
       atspi-client.py <scenario> <language>   (scenarios: pages, cancel, escape, language, retry, orca, orca-retry)
       atspi-client.py phrases <language> <scenario>  (what Orca must say, one a line)
       atspi-client.py speech <orca debug log> (what Orca said, an utterance a line)
       atspi-client.py retries-said <language> <file of Orca's speech>
       atspi-client.py delays <orca debug log> <this client's output of an orca run>

Every page is checked against the table below: its panel's name and role, its
description in the run's language, and a focus event into it. The client may
start before the program: it waits for it, and presses keys only once the file
named by KESTRUNE_WINDOW_FOCUSED exists (the window has the keyboard). It
makes the file named by KESTRUNE_CLIENT_LISTENING once it listens.

orca is pages at a listener's pace: a screen reader drops the focus events of
a control the focus has already left, as when a user tabs quickly; it prints
when each page's focus event came, for delays. language chooses 日本語 in the
language pop-up and expects the page in Japanese. retry runs against a server
that answers 503 with a Retry-After: it counts what the program sends while
the download waits, and expects the Finished page with the failure;
orca-retry is retry with Orca listening, and retries-said checks that Orca
said each retry once.

Prints what it finds; exits 1 with the reason on the first failed check."""

import datetime
import os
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
        "progress": "Downloading", "failed": "Installation Failed", "retry": "trying again in",
    },
    "ja": {
        "next": "次へ", "back": "戻る", "cancel": "キャンセル", "browse": "参照", "open": "フォルダーを開く",
        "language": "言語", "language-choice": "日本語", "folder": "保存場所を選択",
        "welcome": "ようこそ KESTRUNE へ", "downloading": "ダウンロード中",
        "success": "ダウンロードに成功しました", "cancelled": "ダウンロードはキャンセルされました。",
        "progress": "ダウンロード中", "failed": "インストールに失敗しました", "retry": "秒後に再試行します",
    },
    "zh": {
        "next": "下一步", "back": "返回", "cancel": "取消", "browse": "浏览", "open": "打开目录",
        "language": "语言", "language-choice": "简体中文", "folder": "请选择保存路径",
        "welcome": "欢迎使用 Kestrune", "downloading": "下载中",
        "success": "下载成功", "cancelled": "下载已取消。",
        "progress": "下载中", "failed": "安装失败", "retry": "秒后重试",
    },
}

# What each page must expose: (role, name key) pairs, in reading order; a key
# starting with "~" asks for a name that contains the text (a label of lines).
# The page itself is a panel named after its title (PANELS).
PAGES = {
    "welcome": [("frame", None), ("panel", "welcome"), ("label", "welcome"), ("entry", "folder"),
                ("push button", "browse"), ("label", "language"), ("combo box", "language"), ("push button", "next")],
    "downloading": [("frame", None), ("panel", "downloading"), ("label", "downloading"), ("progress bar", "progress"),
                    ("push button", "cancel")],
    "finished": [("frame", None), ("panel", "success"), ("label", "success"), ("push button", "open")],
    "failed": [("frame", None), ("panel", "failed"), ("label", "failed"), ("push button", "open")],
    "cancelled": [("frame", None), ("panel", "failed"), ("label", "~cancelled"), ("push button", "open")],
}
PANELS = {"welcome": "welcome", "downloading": "downloading", "finished": "success", "failed": "failed",
          "cancelled": "failed"}

INSTALLER = "kestrune-editor-installer.run"
# The server's Retry-After in a retry run, and the retries of a download.
RETRY_AFTER = 3
RETRIES = 3

# What a page's panel describes, per language: texts its description holds.
DESCRIPTIONS = {
    "welcome": {
        "en": ["This will download and install Kestrune to your computer"],
        "ja": ["KESTRUNEのダウンロードとインストールを行います"],
        "zh": ["本程序会将 Kestrune 下载到你的电脑中"],
    },
    "downloading": {
        "en": ["Downloading Kestrune installer to your computer..."],
        "ja": ["KESTRUNEのインストーラーをダウンロードしています..."],
        "zh": ["正在将下载 Kestrune 下载到你的电脑..."],
    },
    "finished": {
        "en": ["Kestrune installer is successfully downloaded to your computer.", INSTALLER],
        "ja": ["KESTRUNEのインストーラーがダウンロードされました。", INSTALLER],
        "zh": ["Kestrune 已被成功下载.", INSTALLER],
    },
    "failed": {
        "en": ["Failed to download Kestrune", "The download server is busy. Please try again in %d s." % RETRY_AFTER],
        "ja": ["KESTRUNEのダウンロードに失敗しました",
               "ダウンロードサーバーが混み合っています。%d 秒後に再度お試しください。" % RETRY_AFTER],
        "zh": ["下载 Kestrune 失败", "下载服务器繁忙。请在 %d 秒后重试。" % RETRY_AFTER],
    },
    "cancelled": {
        "en": ["The download was cancelled."],
        "ja": ["ダウンロードはキャンセルされました。"],
        "zh": ["下载已取消。"],
    },
}


def phrases(language, scenario):
    """What Orca must have said in a run: the window, each page's title (said
    as the focus enters the page) and its controls; in a run of retries, each
    retry's notice and the failure's sentence."""
    texts = TEXTS[language]
    if scenario == "orca-retry":
        return ([APPLICATION + " frame", texts["welcome"], texts["downloading"], texts["cancel"] + " push button"]
                + retry_notices(language) + [texts["failed"], DESCRIPTIONS["failed"][language][1]])
    return [APPLICATION + " frame", texts["welcome"], texts["folder"] + " entry", texts["next"] + " push button",
            texts["language"] + " combo box", texts["downloading"], texts["cancel"] + " push button", "percent",
            texts["success"], texts["open"] + " push button"]


def retry_notices(language):
    """How the Cancel button's description names each retry (with the wait
    left when it was told, which is not fixed)."""
    which = {"en": "(retry {n} of {m})", "ja": "（{m} 回中 {n} 回目）", "zh": "（第 {n} 次，共 {m} 次）"}[language]
    return [which.format(n=n, m=RETRIES) for n in range(1, RETRIES + 1)]


def retries_said(language, speech_file):
    """Orca said each retry's notice once, and the count-down never (the
    failure's sentence, which names the wait too, aside)."""
    with open(speech_file, encoding="utf-8") as speech:
        said = speech.read().splitlines()
    about = [line for line in said if TEXTS[language]["retry"] in line and DESCRIPTIONS["failed"][language][1] not in line]
    print("Orca said of the retries: %s" % about)
    if len(about) != RETRIES or any(sum(which in line for line in about) != 1 for which in retry_notices(language)):
        print("FAIL: Orca did not say each of the %d retries once" % RETRIES)
        sys.exit(1)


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


def expect_page(app, page, language, recorder, kept=(), focus=True):
    """kept: texts that stay in the language the page was built in. focus:
    whether a focus event into the page must have come (not when the page
    only changed its language under the focus)."""
    texts = dict(TEXTS[language])
    for key, built_in in kept:
        texts[key] = TEXTS[built_in][key]
    wanted = [(role, texts[key.lstrip("~")] if key else None, bool(key) and key.startswith("~"))
              for role, key in PAGES[page]]
    title = texts[PANELS[page]]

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
    panel = find(app, "panel", title)
    if panel is None:
        raise Failure("the %s page is no panel named %r" % (page, title))
    description = panel.get_description()
    for text in DESCRIPTIONS[page][language]:
        if text not in description:
            raise Failure("the %s page's description does not hold %r: %r" % (page, text, description))
    if focus:
        try:
            wait_until("a focus event into the %s page" % page, lambda: recorder.into(title), timeout=10)
        except Failure:
            print("focus events heard: %s" % [f[:3] for f in recorder.focused])
            raise
    print("%s page (%s): %s; described as %r%s" % (page, language, ", ".join("%s %r" % (r, n) for r, n, _ in wanted),
                                                  description, "; the focus went into it" if focus else ""))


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


def value_of(data):
    """An event's data, which libatspi hands over as a GValue."""
    return data.get_value() if hasattr(data, "get_value") else data


def page_of(node):
    """The name of the page (a named panel) a node lies in, or None."""
    while node is not None:
        if node.get_role_name() == "panel" and node.get_name():
            return node.get_name()
        node = node.get_parent()
    return None


class FocusRecorder:
    """Every focus gain: the control, the page it lies in and when it came."""

    def __init__(self):
        self.focused = []
        self.listener = Atspi.EventListener.new(self.heard)
        self.listener.register("object:state-changed:focused")

    def heard(self, event):
        if event.detail1 == 1 and event.source is not None:
            try:
                page = page_of(event.source)
            except GLib.Error:
                page = None
            self.focused.append((event.source.get_role_name(), event.source.get_name(), page, datetime.datetime.now()))

    def into(self, page):
        """When the first focus event into the page came, or None."""
        return next((when for _, _, into, when in self.focused if into == page), None)


class RetryRecorder:
    """What the program sends from the Downloading page that holds the
    retry's words, by kind of event: the ones a screen reader speaks (name,
    description, announcement) and the text, which it reads when asked."""

    SPOKEN = ("object:property-change:accessible-name", "object:property-change:accessible-description",
              "object:announcement")
    KINDS = SPOKEN + ("object:text-changed:insert",)

    def __init__(self, words, page):
        self.words, self.page = words, page
        self.heard = {kind: [] for kind in self.KINDS}
        self.listener = Atspi.EventListener.new(self.hear)
        for kind in self.KINDS:
            self.listener.register(kind)

    def hear(self, event):
        text = value_of(event.any_data)
        kind = event.type.rstrip(":")
        if not isinstance(text, str) or self.words not in text or kind not in self.heard:
            return
        try:
            if page_of(event.source) == self.page:
                self.heard[kind].append(text)
        except GLib.Error:
            pass


def key(name):
    flag = os.environ.get("KESTRUNE_WINDOW_FOCUSED")
    if flag:
        wait_until("the window to have the keyboard", lambda: os.path.exists(flag), timeout=30)
    subprocess.run(["xdotool", "key", "--clearmodifiers", name], check=True)


def tab_moves_focus(app, recorder, pause):
    """Tab walks the controls: each press brings a focus event for the next one."""
    window = wait_until("the window", lambda: [n for r, _, n in entries(app) if r == "frame"])
    seen = []
    for _ in range(4):
        before = len(recorder.focused)
        key("Tab")
        wait_until("a focus event after Tab", lambda: len(recorder.focused) > before, timeout=10)
        seen.append(recorder.focused[-1][:2])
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


def retries_said_once(recorder):
    """While the download waits before each retry its page counts the seconds
    down: the text follows every second, but what a screen reader speaks
    says each retry once."""
    heard = recorder.heard
    for kind, texts in heard.items():
        print("%s holding %r: %d %s" % (kind, recorder.words, len(texts), sorted(set(texts))))
    spoken = [text for kind in RetryRecorder.SPOKEN for text in heard[kind]]
    if len(spoken) != RETRIES or len(set(spoken)) != RETRIES:
        raise Failure("the retries were said %d times (%d different) instead of once each of %d"
                      % (len(spoken), len(set(spoken)), RETRIES))
    if len(set(heard["object:text-changed:insert"])) < RETRIES:
        raise Failure("the count-down did not reach the bus as text")


def run(scenario, language):
    recorder = FocusRecorder()
    retries = RetryRecorder(TEXTS[language]["retry"], TEXTS[language]["downloading"]) if scenario.endswith("retry") else None
    listening = os.environ.get("KESTRUNE_CLIENT_LISTENING")
    if listening:
        open(listening, "w").close()
    app = wait_until("the application " + APPLICATION, find_application, timeout=30)
    print("found the application %r on the accessibility bus" % app.get_name())
    texts = TEXTS[language]

    if scenario == "dump":
        pump(1)
        dump(app)
        return

    expect_page(app, "welcome", language, recorder)
    if scenario == "language":
        choose_language(app, language, "ja")
        # The Browse button keeps the language the page was built in.
        expect_page(app, "welcome", "ja", recorder, kept=[("browse", language)], focus=False)
        return
    orca = scenario.startswith("orca")
    pause = 1.0 if orca else 0.0
    if orca:
        scenario = "retry" if scenario == "orca-retry" else "pages"
    visited = ["welcome", "downloading"]
    if scenario == "pages":
        tab_moves_focus(app, recorder, pause)
    else:
        pump(pause)
    wait_until("Next to be enabled",
               lambda: (lambda n: n is not None and n.get_state_set().contains(Atspi.StateType.ENABLED))(find(app, "push button", texts["next"])),
               timeout=30)
    press(app, "push button", texts["next"])
    expect_page(app, "downloading", language, recorder)

    if scenario == "retry":
        wait_until("the download to fail", lambda: find(app, "panel", texts["failed"]), timeout=RETRIES * RETRY_AFTER + 30)
        expect_page(app, "failed", language, recorder)
        retries_said_once(retries)
        visited.append("failed")
    elif scenario == "pages":
        progress_rises(app, language)
        expect_page(app, "finished", language, recorder)
        visited.append("finished")
    elif scenario == "cancel":
        progress_rises(app, language)
        press(app, "push button", texts["cancel"])
        expect_page(app, "cancelled", language, recorder)
    elif scenario == "escape":
        progress_rises(app, language)
        key("Escape")
        expect_page(app, "cancelled", language, recorder)

    if orca:
        for page in visited:
            title = texts[PANELS[page]]
            print("PAGE %s %s\t%s" % (page, recorder.into(title).strftime("%H:%M:%S.%f"), title))


def delays(orca_log, client_output):
    """For each page, how long after its focus event (the page change, as a
    client on the bus saw it) Orca's log has the page's title spoken."""
    with open(orca_log, encoding="utf-8", errors="replace") as log:
        said = [(clock(when), " ".join(text.split())) for when, text in
                re.findall(r"^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*?)'(?=\{|\s*$)", log.read(), re.S | re.M)]
    with open(client_output, encoding="utf-8") as output:
        pages = re.findall(r"^PAGE (\S+) (\S+)\t(.*)$", output.read(), re.M)
    for page, when, title in pages:
        changed = clock(when)
        spoken = next(((at, text) for at, text in said if at >= changed and title in text), None)
        if spoken is None:
            print("%s: %r not said after the page change" % (page, title))
        else:
            print("%s: %r said %d ms after the page change: %r" % (page, title, round((spoken[0] - changed) * 1000), spoken[1]))


def clock(text):
    hours, minutes, seconds = text.split(":")
    return int(hours) * 3600 + int(minutes) * 60 + float(seconds)


def main():
    scenario = sys.argv[1]
    language = sys.argv[2] if len(sys.argv) > 2 else "en"
    if scenario == "phrases":
        print("\n".join(phrases(language, sys.argv[3])))
        return
    if scenario == "retries-said":
        retries_said(language, sys.argv[3])
        return
    if scenario == "delays":
        delays(sys.argv[2], sys.argv[3])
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
