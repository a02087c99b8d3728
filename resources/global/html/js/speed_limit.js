// The download speed limit of the options dialog: a list of named limits
// and an input in KB/s. Limits are bytes per second; 0 means none.
var SpeedLimit = (function () {
  var checkTimer = null;
  var entries = [];

  function validValue(text) {
    return /^[0-9]+$/.test(text) && parseInt(text, 10) >= 1 && parseInt(text, 10) <= 999999;
  }

  function nameOf(limit) {
    for (var i = 0; i < entries.length; ++i) {
      if (entries[i].value === limit) return entries[i].name;
    }
    return null;
  }

  // Shows the limit as the list's name for it, or as KB/s.
  function show(limit) {
    var select = $('#speed_select');
    select.find('option.custom').remove();
    if (nameOf(limit) === null) {
      var text = Math.ceil(limit / 1024) + ' ' + getLocalized('SPEED_UNIT');
      select.append($('<option class="custom"></option>').val(String(limit)).text(text));
    }
    select.val(String(limit));
  }

  function init(list) {
    entries = [];
    var select = $('#speed_select').empty();
    $.each(asText(list).split(','), function (_, item) {
      var at = item.lastIndexOf('=');
      if (at <= 0) return;
      var value = parseInt(item.substring(at + 1), 10);
      if (isNaN(value)) return;
      entries.push({name: item.substring(0, at), value: value});
      select.append($('<option></option>').val(String(value)).text(item.substring(0, at)));
    });
    show(state.changed_speed !== null ? state.changed_speed : state.max_speed);
  }

  function check() {
    var text = $('#speed_input').val();
    Options.setSpeedInvalid(text !== '' && !validValue(text));
  }

  function take() {
    var text = $('#speed_input').val();
    if (!validValue(text)) {
      check();
      return;
    }
    state.changed_speed = parseInt(text, 10) * 1024;
    show(state.changed_speed);
    Options.setSpeedInvalid(false);
  }

  function bind() {
    $('#speed_select').on('change', function () {
      state.changed_speed = parseInt(this.value, 10) || 0;
      $('#speed_input').val('');
      Options.setSpeedInvalid(false);
    });
    $('#speed_input').on('keydown', function (event) {
      if (event.keyCode === 13) {
        take();
        return false;
      }
      return digitsOnly(event);
    }).on('focus', function () {
      clearInterval(checkTimer);
      checkTimer = setInterval(check, 100);
    }).on('blur', function () {
      clearInterval(checkTimer);
      checkTimer = null;
      take();
    }).on('input', check);
  }

  return {init: init, show: show, bind: bind};
})();
