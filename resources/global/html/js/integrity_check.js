// The confirmation before the check and repair of the game files.
var IntegrityCheck = (function () {
  function confirm() {
    var button = $('#btn_integrity');
    // A disabled button only explains itself through its tooltip.
    if (button.hasClass('disabled')) return;
    var body = $('<div class="b-message icon-warning"><div class="b-message-icon"></div>' +
                 '<div class="b-message-text"></div></div>');
    var text = $('<div></div>');
    text.append($('<p></p>').text(getLocalized('INTEGRITY_CONFIRM')));
    text.append($('<p></p>').text(getLocalized('INTEGRITY_CONFIRM_TIME')));
    if (Options.hasChanges()) text.append($('<p class="b-unsaved"></p>').text(getLocalized('INTEGRITY_UNSAVED')));
    body.find('.b-message-text').append(text);
    Dialogs.open({id: 'integrity_confirm', title: '', body: body, width: 419, closable: false, buttons: [
      {label: getLocalized('CONTINUE'), cls: 'js-continue', click: function (box) {
        Dialogs.close(box);
        Options.close();
        doCMD({cmd: 'PCMD_ON_LAUNCH_INTEGRITY'});
      }},
      {label: getLocalized('CANCEL'), cls: 'js-cancel', click: function (box) { Dialogs.close(box); }}
    ]});
  }
  return {confirm: confirm};
})();
