'''systemd stand-in for tests: the manager's GetUnit and the ActiveState of
the units it was given. A unit it was not given is not loaded, and GetUnit
answers NoSuchUnit for it, as systemd does.

Parameters (JSON):
  units   unit name -> ActiveState ("active", "inactive", "failed", ...)
  refuse  a D-Bus error name every GetUnit is answered with ("" for none)
'''

import dbus

BUS_NAME = 'org.freedesktop.systemd1'
MAIN_OBJ = '/org/freedesktop/systemd1'
MAIN_IFACE = 'org.freedesktop.systemd1.Manager'
SYSTEM_BUS = True

UNIT_IFACE = 'org.freedesktop.systemd1.Unit'
NO_SUCH_UNIT = 'org.freedesktop.systemd1.NoSuchUnit'

# unit name -> object path
UNITS = {}
SETTINGS = {'refuse': ''}


def _unit_path(name):
    # systemd's escaping: every byte but letters and digits as _xx.
    return MAIN_OBJ + '/unit/' + ''.join(c if c.isalnum() else '_%02x' % ord(c) for c in name)


def load(mock, parameters):
    SETTINGS['refuse'] = parameters.get('refuse', '')
    for name, state in parameters.get('units', {}).items():
        UNITS[name] = _unit_path(name)
        mock.AddObject(UNITS[name], UNIT_IFACE, {
            'Id': dbus.String(name),
            'LoadState': dbus.String('loaded'),
            'ActiveState': dbus.String(state),
        }, [])


@dbus.service.method(MAIN_IFACE, in_signature='s', out_signature='o')
def GetUnit(_self, name):
    if SETTINGS['refuse']:
        raise dbus.exceptions.DBusException('Access denied', name=SETTINGS['refuse'])
    if str(name) not in UNITS:
        raise dbus.exceptions.DBusException('Unit %s not loaded.' % name, name=NO_SUCH_UNIT)
    return dbus.ObjectPath(UNITS[str(name)])
