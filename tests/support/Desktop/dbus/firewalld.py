'''firewalld stand-in for tests: the default zone, ports added to the
running zones and to the zones' saved configuration, and the refusal of a
change on demand.

Parameters (JSON):
  zone    the default zone's name ("public")
  refuse  a D-Bus error name every port change is answered with, as polkit's
          refusal would be ("" for none)

A port added twice is answered with ALREADY_ENABLED, as firewalld does.
getPorts on the zone interface and on a saved zone tell what was added.
'''

import dbus

BUS_NAME = 'org.fedoraproject.FirewallD1'
MAIN_OBJ = '/org/fedoraproject/FirewallD1'
MAIN_IFACE = 'org.fedoraproject.FirewallD1'
SYSTEM_BUS = True

ZONE_IFACE = MAIN_IFACE + '.zone'
CONFIG_OBJ = MAIN_OBJ + '/config'
CONFIG_IFACE = MAIN_IFACE + '.config'
CONFIG_ZONE_IFACE = CONFIG_IFACE + '.zone'
ERROR = MAIN_IFACE + '.Exception'

# zone name -> list of [port, protocol], for the running and the saved
# configuration.
RUNTIME = {}
PERMANENT = {}
SETTINGS = {'zone': 'public', 'refuse': ''}


def _add(table, zone, port, protocol):
    if SETTINGS['refuse']:
        raise dbus.exceptions.DBusException('Not authorized', name=SETTINGS['refuse'])
    if zone not in table:
        raise dbus.exceptions.DBusException('INVALID_ZONE: ' + zone, name=ERROR)
    entry = [str(port), str(protocol)]
    if entry in table[zone]:
        raise dbus.exceptions.DBusException('ALREADY_ENABLED: %s:%s' % (port, protocol), name=ERROR)
    table[zone].append(entry)


def _zone_path(zone):
    return CONFIG_OBJ + '/zone/' + zone


def load(mock, parameters):
    SETTINGS['zone'] = parameters.get('zone', 'public')
    SETTINGS['refuse'] = parameters.get('refuse', '')
    for zone in (SETTINGS['zone'], 'trusted'):
        RUNTIME[zone] = []
        PERMANENT[zone] = []
        name = zone
        mock.AddObject(_zone_path(zone), CONFIG_ZONE_IFACE, {}, [
            ('addPort', 'ss', '', lambda _self, port, protocol, z=name: _add(PERMANENT, z, port, protocol)),
            ('getPorts', '', 'a(ss)', lambda _self, z=name: [tuple(e) for e in PERMANENT[z]]),
        ])
    mock.AddObject(CONFIG_OBJ, CONFIG_IFACE, {}, [
        ('getZoneByName', 's', 'o', lambda _self, zone: _zone_by_name(zone)),
    ])


def _zone_by_name(zone):
    if zone not in PERMANENT:
        raise dbus.exceptions.DBusException('INVALID_ZONE: ' + zone, name=ERROR)
    return dbus.ObjectPath(_zone_path(zone))


@dbus.service.method(MAIN_IFACE, in_signature='', out_signature='s')
def getDefaultZone(_self):
    return SETTINGS['zone']


@dbus.service.method(ZONE_IFACE, in_signature='sssi', out_signature='s')
def addPort(_self, zone, port, protocol, _timeout):
    zone = str(zone) or SETTINGS['zone']
    _add(RUNTIME, zone, port, protocol)
    return zone


@dbus.service.method(ZONE_IFACE, in_signature='s', out_signature='aas')
def getPorts(_self, zone):
    zone = str(zone) or SETTINGS['zone']
    return [list(e) for e in RUNTIME.get(zone, [])]
