'''The desktop's keyring prompter on a session bus, as the keyring daemon asks it to put up its dialogs ("choose a
password for a new keyring", "unlock"): each dialog is logged as a call of PerformPrompt (the mock's
GetMethodCalls) and, by the parameter "answer", either cancelled at once ("cancel", the default) or left open, as
a dialog nobody answers ("hold"). A python3-dbusmock template for tests.'''

import time

import dbus
from gi.repository import GLib

BUS_NAME = 'org.gnome.keyring.SystemPrompter'
MAIN_OBJ = '/org/gnome/keyring/Prompter'
MAIN_IFACE = 'org.gnome.keyring.internal.Prompter'
SYSTEM_BUS = False

CALLBACK_IFACE = 'org.gnome.keyring.internal.Prompter.Callback'
NO_PROPERTIES = dbus.Dictionary({}, signature='sv')


def _call_back(mock, sender, path, method, *args):
    def send():
        callback = mock.connection.get_object(sender, path, introspect=False)
        callback.get_dbus_method(method, CALLBACK_IFACE)(*args, reply_handler=lambda *_: None,
                                                         error_handler=lambda *_: None)
        return False
    # After the reply to the call that led here, as a dialog answers later.
    GLib.idle_add(send)


def _add(mock, name, in_signature, body):
    '''A method that knows its caller (the callbacks go to the caller's connection) and is logged as the mock's are.'''
    def method(self, *args, sender=None):
        self.call_log.append((int(time.time()), name, list(args)))
        body(self, sender, *args)
    method.__name__ = name
    wrapped = dbus.service.method(MAIN_IFACE, out_signature='')(method)
    # Given by hand: the decorator finds no sender among the arguments of a method made this way.
    wrapped._dbus_sender_keyword = 'sender'  # pylint: disable=protected-access
    wrapped._dbus_in_signature = in_signature  # pylint: disable=protected-access
    wrapped._dbus_args = [f'arg{i}' for i in range(len(dbus.Signature(in_signature)))]  # pylint: disable=protected-access
    mock.methods.setdefault(MAIN_IFACE, {})[name] = (in_signature, '', '', wrapped)


def load(mock, parameters):
    answer = parameters.get('answer', 'cancel')

    def begin(self, sender, callback):
        _call_back(self, sender, callback, 'PromptReady', '', NO_PROPERTIES, '')

    def perform(self, sender, callback, _kind, _properties, _exchange):
        if answer == 'cancel':
            _call_back(self, sender, callback, 'PromptReady', 'no', NO_PROPERTIES, '')

    def stop(self, sender, callback):
        _call_back(self, sender, callback, 'PromptDone')

    _add(mock, 'BeginPrompting', 'o', begin)
    _add(mock, 'PerformPrompt', 'ossa{sv}s', perform)
    _add(mock, 'StopPrompting', 'o', stop)
