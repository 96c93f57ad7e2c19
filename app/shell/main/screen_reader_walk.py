#!/usr/bin/python3
"""A screen reader's walk of running programs over AT-SPI, through the accessibility interface alone.

Arguments: the development server's address, then the process ids of three programs on one desktop, each with a
configuration of its own. The first registers a new account through its e-mail form (whose mode reads as radio
buttons, the selected one checked), the others sign in to it through theirs; on the first, every switch (the
device page's and each settings tab's) reports its state and follows a toggle, nothing in a hidden window or a
closed pop-up reads as showing, the windows read as frames named by their titles, and the three device cards are
read in the order they are drawn. Prints what it checked; exits 1 with the reason at the first failure.
"""
import json
import sys
import time
import urllib.parse
import urllib.request

import pyatspi

LIMIT = 60  # seconds any one awaited state may take on a loaded machine
EMAIL = "reader@example.com"
PASSWORD = "password1"


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def wait(what, probe, limit=LIMIT):
    """Polls probe until it gives something true (the awaited state), and returns that."""
    end = time.monotonic() + limit
    while True:
        try:
            found = probe()
        except Exception:  # a node that went away while it was read: read again
            found = None
        if found:
            return found
        if time.monotonic() > end:
            fail("never: " + what)
        time.sleep(0.1)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def nodes(node, pruned=True):
    """The node and what lies under it in reading order (depth first); pruned: only what shows."""
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None and (not pruned or showing(child)):
            yield from nodes(child, pruned)


def shown(app, role, name=None):
    return [n for n in nodes(app) if n.getRole() == role and (name is None or n.name == name)]


def the(app, role, name):
    """The one showing node of role and name, once there is exactly one."""
    return wait(f"exactly one {name!r} shows", lambda: (lambda f: f[0] if len(f) == 1 else None)(shown(app, role, name)))


def act(node, action):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action not in names:
        fail(f"{node.name!r} offers {names}, not {action}")
    actions.doAction(names.index(action))


def sensitive(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def type_into(app, role, name, text):
    field = the(app, role, name)
    field.queryEditableText().setTextContents(text)
    wait(f"{name!r} holds the text", lambda: field.queryText().getText(0, -1) == text or role == pyatspi.ROLE_PASSWORD_TEXT)


def mailed_code(server):
    query = urllib.parse.urlencode({"email": EMAIL})
    with urllib.request.urlopen(f"{server}/test/registration-code?{query}", timeout=10) as answer:
        return json.load(answer)["code"]


def no_hidden_showing(app, where):
    """Nothing reads as showing under something that does not show (a hidden window, a closed pop-up)."""
    def walk(node, parent_shows):
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None:
                continue
            shows = showing(child)
            if shows and not parent_shows:
                fail(f"{where}: {child.getRoleName()} {child.name!r} shows inside something hidden")
            walk(child, shows)
    walk(app, True)
    print(f"ok: {where}: nothing inside a hidden window or pop-up reads as showing", flush=True)


def sign_in_form(app, register):
    act(the(app, pyatspi.ROLE_PUSH_BUTTON, "使用邮箱和密码登录"), "Press")
    if register:
        mode = the(app, pyatspi.ROLE_RADIO_BUTTON, "注册新账号")
        if checked(mode) or not checked(the(app, pyatspi.ROLE_RADIO_BUTTON, "账号登录")):
            fail("the form's mode does not read as 账号登录 selected")
        act(mode, "Toggle")
        wait("注册新账号 reads selected", lambda: checked(mode))
        send = the(app, pyatspi.ROLE_PUSH_BUTTON, "获取验证码")
        if sensitive(send):
            fail("获取验证码 is offered before there is an address")
        type_into(app, pyatspi.ROLE_TEXT, "邮箱地址", EMAIL)
        wait("获取验证码 is offered once the address is set", lambda: sensitive(send))
        act(send, "Press")
        code = wait("the server mailed a code", lambda: mailed_code(SERVER))
        type_into(app, pyatspi.ROLE_TEXT, "6 位邮箱验证码", code)
        type_into(app, pyatspi.ROLE_PASSWORD_TEXT, "设置密码（8~128 位）", PASSWORD)
        submit = the(app, pyatspi.ROLE_PUSH_BUTTON, "注册并绑定本机")
    else:
        type_into(app, pyatspi.ROLE_TEXT, "邮箱地址", EMAIL)
        type_into(app, pyatspi.ROLE_PASSWORD_TEXT, "密码", PASSWORD)
        submit = the(app, pyatspi.ROLE_PUSH_BUTTON, "登录并上线本机")
    wait(f"{submit.name} is offered once the form is filled", lambda: sensitive(submit))
    act(submit, "Press")
    the(app, pyatspi.ROLE_CHECK_BOX, "允许远控")
    print(f"ok: {'registered' if register else 'signed in'} through the form's accessible interface", flush=True)


def switches_follow_toggles(app, where, left_alone=()):
    boxes = shown(app, pyatspi.ROLE_CHECK_BOX)
    if not boxes:
        fail(f"{where}: no switch reads as a check box")
    for box in boxes:
        before = checked(box)
        if box.name in left_alone or not sensitive(box):
            print(f"ok: {where}: {box.name} reads {'on' if before else 'off'}", flush=True)
            continue
        act(box, "Toggle")
        wait(f"{where}: {box.name} reads {'off' if before else 'on'} after a toggle", lambda: checked(box) != before)
        act(box, "Toggle")
        wait(f"{where}: {box.name} reads {'on' if before else 'off'} again", lambda: checked(box) == before)
        print(f"ok: {where}: {box.name} reads {'on' if before else 'off'} and follows a toggle", flush=True)


def cards_in_drawn_order(app, count):
    """The device cards (the children of the cards' column) in reading order, against their places on screen."""
    def column():
        for node in nodes(app):
            kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
            cards = [k for k in kids if k is not None and showing(k) and k.getRole() == pyatspi.ROLE_FILLER and
                     any(n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name == "查看设备详情与备注名" for n in nodes(k))]
            if len(cards) == len(kids) and len(cards) == count:
                return cards
        return None
    cards = wait(f"{count} device cards in one column", column)
    tops = [card.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y for card in cards]
    if tops != sorted(tops):
        fail(f"the cards are read in the order {tops}, not top to bottom")
    print(f"ok: the {count} cards are read top to bottom ({tops})", flush=True)


def program(pid):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                return app
        return None
    return wait(f"program {pid} on the accessibility bus", find)


def windows_are_frames(app):
    """The program's windows read as frames named by their titles, so that a screen reader announces them."""
    windows = [app.getChildAtIndex(i) for i in range(app.childCount)]
    named = sorted(w.name for w in windows if w is not None and w.getRole() == pyatspi.ROLE_FRAME)
    if "ZVRemote 远程控制" not in named or not any(name.startswith("ZVRemote 设置 · ") for name in named):
        fail(f"the windows read as {[(w.getRoleName(), w.name) for w in windows if w is not None]}")
    print(f"ok: the windows read as frames {named}", flush=True)


SERVER = sys.argv[1]
first, *others = [program(int(pid)) for pid in sys.argv[2:]]

windows_are_frames(first)

no_hidden_showing(first, "signed out")
sign_in_form(first, register=True)
for other in others:
    sign_in_form(other, register=False)

switches_follow_toggles(first, "device page")
no_hidden_showing(first, "device page, settings hidden")
act(the(first, pyatspi.ROLE_PUSH_BUTTON, "偏好设置"), "Press")
# The client lock asks for a security password first; its state is read, not turned.
for tab in ("常规", "安全"):
    act(the(first, pyatspi.ROLE_PUSH_BUTTON, tab), "Press")
    wait(f"the {tab} tab shows", lambda: any(n.name == tab for n in shown(first, pyatspi.ROLE_FILLER)))
    switches_follow_toggles(first, tab, left_alone=("客户端锁定",))
    no_hidden_showing(first, f"settings tab {tab}")

cards_in_drawn_order(first, 1 + len(others))
print("done", flush=True)
