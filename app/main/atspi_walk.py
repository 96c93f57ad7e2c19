"""What the walks of running programs over AT-SPI share: waiting for a state, finding what shows, acting on it,
and signing in (or registering) through the e-mail form against the development server."""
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


def sign_in_form(app, server, register):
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
        code = wait("the server mailed a code", lambda: mailed_code(server))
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


def program(pid):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == pid and app.childCount > 0:
                return app
        return None
    return wait(f"program {pid} on the accessibility bus", find)




def popup_of(press, limit=LIMIT):
    """The pop-up menu that press opens: a pop-up is no child of its program's node, and is met as it shows."""
    from gi.repository import GLib

    opened = []

    def on_showing(event):
        if event.detail1 and event.source.getRole() == pyatspi.ROLE_POPUP_MENU:
            opened.append(event.source)
            pyatspi.Registry.stop()

    pyatspi.Registry.registerEventListener(on_showing, "object:state-changed:showing")
    press()
    timeout = GLib.timeout_add(int(limit * 1000), pyatspi.Registry.stop)
    pyatspi.Registry.start()
    if opened:
        GLib.source_remove(timeout)
    pyatspi.Registry.deregisterEventListener(on_showing, "object:state-changed:showing")
    if not opened:
        fail("no pop-up menu showed")
    return opened[0]
