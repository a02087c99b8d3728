// The launcher page: what it shows and the commands it sends. The launcher
// calls the global functions below by name with text arguments; the page
// asks the launcher for everything else through doCMD.

var WDF_NONE = 0, WDF_MINIMIZE = 0x1, WDF_MOVE = 0x2, WDF_CLOSE = 0x4, WDF_OPTIONS = 0x8, WDF_LANGS = 0x100,
    WDF_MAINBTN = 0x200, WDF_NAVIGATE = 0x400;
var MBF_OK = 0x0001, MBF_OKCANCEL = 0x0002, MBF_YESNO = 0x0004, MBF_RETRYCANCEL = 0x0008, MBF_ICONQUESTION = 0x0100,
    MBF_ICONERROR = 0x0200, MBF_ICONWARNING = 0x0400, MBF_NOCLOSE = 0x1000;

var state = {
  lang: 'en',
  changed_lang: '',
  update_url: 'about:blank',
  use_torrent: true,
  torrent_port: 6800,
  max_speed: 0,
  changed_speed: null,
  scale: 0,
  scale_changed: null,
  langs_count: 0,
  launch_count: 0,
  disable_flags: 0,
  content: '',
  content_map: {},
  close_dlg: false,
  progressButtonDelayTimer: null,
  progressButtonDelayType: 'CANCEL',
  id: null,
  tooltipShowTimer: null,
  tooltipHideTimer: null,
  status_msg: '',
  auto_update: true,
  preload_patches: false,
  // Not in the options yet: the choices of the open options dialog.
  changed_content: null,
  changed_use_torrent: null,
  changed_auto_update: null,
  changed_preload: null,
  install_mode: false,
  installer_path: '',
  client_alert_timer: null,
  speed_warning_timer: null,
  openports_timer: null,
  progress_button_shown: false
};

// ---------------------------------------------------------------- commands

function isDisabled(flag) {
  return (state.disable_flags & flag) !== 0;
}

// Sends one command: a post of the hidden form "cmd_form" to the launcher.
function doCMD(fields) {
  var form = document.forms.cmd_form;
  if (!form) {
    form = document.createElement('form');
    form.name = 'cmd_form';
    form.id = 'cmd_form';
    form.method = 'post';
    form.action = 'tarrow_launcher:';
    form.style.display = 'none';
    document.body.appendChild(form);
  }
  for (var name in fields) {
    if (!Object.prototype.hasOwnProperty.call(fields, name)) continue;
    var input = document.createElement('input');
    input.type = 'hidden';
    input.name = name;
    input.value = asText(fields[name]);
    form.appendChild(input);
  }
  form.submit();
  while (form.firstChild) form.removeChild(form.firstChild);
}

function cmd_onNavigate(uri) {
  if (isDisabled(WDF_NAVIGATE)) return;
  doCMD({cmd: 'PCMD_ON_OPEN_URI', uri: uri});
}

function cmd_onNavigateLocal(file) {
  if (isDisabled(WDF_NAVIGATE)) return;
  doCMD({cmd: 'PCMD_ON_OPEN_LOCAL_URI', file: file});
}

function cmd_onMailTo(addr) {
  if (isDisabled(WDF_NAVIGATE)) return;
  doCMD({cmd: 'PCMD_ON_MAILTO', addr: addr});
}

function cmd_onSelectLang(lang) {
  if (isDisabled(WDF_LANGS)) return;
  doCMD({cmd: 'PCMD_ON_CHANGE_LANG', lang: lang});
}

function cmd_onSelectContent(content) {
  doCMD({cmd: 'PCMD_ON_CANCEL'});
  doCMD({cmd: 'PCMD_ON_CHANGE_CONTENT', content: content});
}

function setDisableFlags(flagsIn, flagsOut) {
  var set = parseInt(flagsIn, 10) || 0, cleared = parseInt(flagsOut, 10) || 0;
  state.disable_flags = (state.disable_flags & ~cleared) | set;
}

function RedirectTo(target) {
  cmd_onNavigate(state.update_url + '/redirect?target=' + target + '&lang=' + state.lang);
}

function RedirectToUrl(url) {
  cmd_onNavigate(url + '?language=' + state.lang);
}

function cmd_onMinimize() {
  if (!isDisabled(WDF_MINIMIZE)) doCMD({cmd: 'PCMD_ON_MINIMIZE'});
}

function cmd_onExit() {
  if (!isDisabled(WDF_CLOSE)) doCMD({cmd: 'PCMD_ON_EXIT'});
}

function cmd_onStartDrag(event) {
  if (isDisabled(WDF_MOVE)) return;
  doCMD({cmd: 'PCMD_ON_STARTDRAG', x: event.clientX, y: event.clientY});
}

// The migration screen's install button.
function intallZMC() {
  doCMD({cmd: 'PCMD_INSTALL_ZMC'});
}

// ----------------------------------------------------------------- texts

// The page's text of a label, or the label's id when the page has none.
function getLocalized(id) {
  var element = document.getElementById('id_localize_' + id);
  return element ? element.textContent : id;
}

// --------------------------------------------------------------- dialogs

var Dialogs = (function () {
  var stack = [];

  function overlay() {
    var element = $('#dialog_overlay');
    if (stack.length > 0) {
      element.show();
      element.css('z-index', 100 + stack.length * 2 - 1);
    } else {
      element.hide();
    }
  }

  function close(box) {
    var element = $(box);
    if (!element.length) return;
    var index = stack.indexOf(element[0]);
    if (index < 0) return;
    stack.splice(index, 1);
    var onClose = element.data('onClose');
    element.data('onClose', null);
    if (element.data('keep')) {
      element.hide();
    } else {
      element.remove();
    }
    overlay();
    if (onClose) onClose();
  }

  // options: id, title, body (an element or HTML), width, buttons [{label,
  // cls, click}], closable (close button and Escape), cls, keep (the
  // element stays in the page when closed), onClose.
  function open(options) {
    var box = options.element ? $(options.element) : $('<div class="ui-dialog"></div>');
    if (!options.element) {
      box.append('<div class="ui-dialog-titlebar"><span class="ui-dialog-title"></span>' +
                 '<a href="#" class="ui-dialog-titlebar-close b-no-draggable"></a></div>' +
                 '<div class="ui-dialog-content"></div><div class="ui-dialog-buttonpane"></div>');
      box.find('.ui-dialog-content').append(options.body);
      $('#dialogs').append(box);
    }
    if (options.id) box.attr('id', options.id);
    if (options.cls) box.addClass(options.cls);
    box.data('keep', options.keep === true);
    box.data('closable', options.closable !== false);
    box.data('onClose', options.onClose || null);
    box.find('.ui-dialog-title').first().text(asText(options.title));
    box.find('.ui-dialog-titlebar').first().toggle(asText(options.title) !== '' || options.closable !== false);
    box.find('.ui-dialog-titlebar-close').first().toggle(options.closable !== false)
        .off('click').on('click', function () { close(box); });
    if (options.buttons) {
      var pane = box.find('.ui-dialog-buttonpane').first().empty();
      $.each(options.buttons, function (_, button) {
        var element = $('<button type="button" class="b-button"></button>').text(button.label);
        if (button.cls) element.addClass(button.cls);
        if (button.id) element.attr('id', button.id);
        element.on('click', function () {
          if (!element.prop('disabled')) button.click(box);
        });
        pane.append(element);
      });
      pane.toggle(options.buttons.length > 0);
    }
    box.css('width', options.width + 'px');
    if (stack.indexOf(box[0]) < 0) stack.push(box[0]);
    box.css('z-index', 100 + stack.length * 2);
    box.show();
    box.css({left: Math.max(0, Math.round((800 - box.outerWidth()) / 2)) + 'px',
             top: Math.max(0, Math.round((580 - box.outerHeight()) / 2)) + 'px'});
    overlay();
    return box;
  }

  function isOpen(box) {
    return $(box).length > 0 && stack.indexOf($(box)[0]) >= 0;
  }

  function top() {
    return stack.length ? $(stack[stack.length - 1]) : $();
  }

  return {open: open, close: close, isOpen: isOpen, top: top, count: function () { return stack.length; }};
})();

function messageButtons(flags) {
  if (flags & MBF_OK) return ['OK'];
  if (flags & MBF_OKCANCEL) return ['OK', 'CANCEL'];
  if (flags & MBF_YESNO) return ['YES', 'NO'];
  if (flags & MBF_RETRYCANCEL) return ['RETRY', 'CANCEL'];
  return [];
}

// A message box. onButton: a page function that gets the pressed button.
function openMessageBox(title, text, flags, id, closable, onButton) {
  flags = parseInt(flags, 10) || 0;
  var body = $('<div class="b-message"><div class="b-message-icon"></div><div class="b-message-text"></div></div>');
  body.find('.b-message-text').html(asText(text));
  if (flags & MBF_ICONQUESTION) {
    body.addClass('icon-question');
  } else if (flags & MBF_ICONERROR) {
    body.addClass('icon-error');
  } else if (flags & MBF_ICONWARNING) {
    body.addClass('icon-warning');
  }
  // A long path may wrap anywhere.
  body.find('.ui-dialog-path').each(function () {
    var path = $(this);
    var characters = Array.from(path.text());
    path.empty();
    $.each(characters, function (_, c) { path.append($('<span></span>').text(c)); });
  });
  var buttons = $.map(messageButtons(flags), function (name) {
    return {label: getLocalized(name), cls: 'js-' + name.toLowerCase(), click: function (box) {
      Dialogs.close(box);
      if (name === 'RETRY') doCMD({cmd: 'PCMD_ON_RETRY'});
      if (onButton) onButton(name);
    }};
  });
  var box = Dialogs.open({title: asText(title).toUpperCase(), body: body, width: 419, buttons: buttons,
                          closable: closable && !(flags & MBF_NOCLOSE), cls: 'b-message-box', id: id});
  box.data('escape', !(flags & MBF_NOCLOSE));
  return box;
}

function ShowMessageBox(title, text, flags) {
  openMessageBox(title, text, flags, null, true, null);
}

function removeById(id) {
  var element = document.getElementById(asText(id));
  if (!element) return;
  if (Dialogs.isOpen(element)) {
    Dialogs.close(element);
  }
  $(element).remove();
}

function ShowTrackableMessageBox(title, text, flags, id) {
  removeById(id);
  openMessageBox(title, text, flags, asText(id), false, null);
}

function HideTrackableMessageBox(id) {
  removeById(id);
}

function OnWindowClose(title, text) {
  if (state.close_dlg) return;
  state.close_dlg = true;
  var box = openMessageBox(title, text, MBF_YESNO | MBF_ICONQUESTION, 'close_question', true, function (button) {
    if (button === 'YES' && !isDisabled(WDF_CLOSE)) doCMD({cmd: 'PCMD_ON_EXIT_YES'});
  });
  box.data('onClose', function () { state.close_dlg = false; });
}

function showWaitingBox(id, textId) {
  var existing = document.getElementById(id);
  if (existing) Dialogs.close(existing);
  var body = $('<div class="b-waiting"><div class="b-spinner"></div><div class="b-waiting-text"></div></div>');
  body.find('.b-waiting-text').text(getLocalized(textId));
  var box = Dialogs.open({id: id, title: '', body: body, width: 258, buttons: [], closable: false,
                          cls: 'b-waiting-box'});
  box.data('escape', false);
}

function ShowRestartMsg() { showWaitingBox('restart_msg', 'RESTART_MSG'); }
function CloseRestartMsg() { removeById('restart_msg'); }
function ShowShutdownMsg() { showWaitingBox('shutdown_msg', 'SHUTDOWN_MSG'); }
function CloseShutdownMsg() { removeById('shutdown_msg'); }

// ------------------------------------------------------ status and progress

function stopSpeedWarning() {
  if (state.speed_warning_timer) clearInterval(state.speed_warning_timer);
  state.speed_warning_timer = null;
  $('#speed_warning').stop(true, true).hide();
  $('#status_line').stop(true, true).show();
}

function startSpeedWarning() {
  if (state.speed_warning_timer) return;
  state.speed_warning_timer = setInterval(function () {
    var showing = $('#status_line').is(':visible') ? $('#status_line') : $('#speed_warning');
    var next = showing.is('#status_line') ? $('#speed_warning') : $('#status_line');
    showing.fadeOut(250, function () { next.fadeIn(250); });
  }, 10000);
}

function setStatusMsg(text, kind) {
  text = asText(text);
  kind = asText(kind);
  state.status_msg = text;
  $('#status_msg').attr('class', kind).html(text);
  $('#status_icon').attr('class', kind + '_ICON');
  $('#status_line').attr('data-kind', kind);
  if (kind === 'ERROR' || kind === 'COMPLETED' || kind === 'WARNING') {
    $('#progress').addClass('hidden');
    stopSpeedWarning();
  } else {
    $('#progress').removeClass('hidden');
    if (kind === 'DOWNLOADING' && state.max_speed > 0) {
      startSpeedWarning();
    } else {
      stopSpeedWarning();
    }
  }
}

function setProgress(percent, stats, speed) {
  stats = asText(stats);
  speed = asText(speed);
  var value = parseInt(percent, 10);
  if (isNaN(value)) value = 0;
  value = Math.max(0, Math.min(100, value));
  $('#progress_fill').css('width', value + '%');
  var text = '';
  if (stats !== '') {
    text = speed + '<br/>' + stats + ' | ' + value + '%';
  } else if (value !== 0) {
    text = '<br/>' + value + '%';
  }
  $('#progress_text').html(text);
}

var progressButtons = {CONTINUE: '#btn_continue', CANCEL: '#btn_cancel', CANCEL_DISABLED: '#btn_cancel_disabled',
                       RETRY: '#btn_retry'};

function hideTooltip() {
  $('.b-tooltip').hide();
  $('.has-tooltip').removeClass('has-tooltip');
}

function showProgressButton(type, fade) {
  var button = $(progressButtons[type]);
  if (!button.length) return;
  var owner = $('.b-progress-button.has-tooltip');
  var moveTooltip = owner.length && /^(CONTINUE|CANCEL|RETRY)$/.test(owner.attr('data-type')) &&
                    /^(CONTINUE|CANCEL|RETRY)$/.test(type);
  $('.b-progress-button').stop(true, true).hide();
  if (fade) {
    button.fadeIn(1000);
  } else {
    button.show();
  }
  state.progress_button_shown = true;
  if (moveTooltip) {
    owner.removeClass('has-tooltip');
    showTooltip(button);
  } else if (owner.length) {
    hideTooltip();
  }
}

function setProgressButton(type, delayed) {
  type = asText(type);
  var isDelayed = asText(delayed) === 'TRUE';
  if (state.progressButtonDelayTimer) {
    if (isDelayed) {
      state.progressButtonDelayType = type;
      return;
    }
    clearTimeout(state.progressButtonDelayTimer);
    state.progressButtonDelayTimer = null;
  }
  if (type === 'NONE') {
    $('.b-progress-button').stop(true, true).hide();
    if (!$('#play_button').hasClass('has-tooltip') && !state.tooltipShowTimer) hideTooltip();
    return;
  }
  if (!state.progress_button_shown) {
    if (isDelayed) {
      state.progressButtonDelayType = type;
      state.progressButtonDelayTimer = setTimeout(function () {
        state.progressButtonDelayTimer = null;
        showProgressButton(state.progressButtonDelayType, true);
      }, 2000);
      return;
    }
    if (type === 'CANCEL') {
      showProgressButton(type, true);
      return;
    }
  }
  showProgressButton(type, false);
}

function setLaunchButtonEnabled(flag) {
  var enabled = asText(flag) === 'TRUE';
  $('#play_button').toggleClass('enabled', enabled).toggleClass('disabled', !enabled);
  if (!enabled && $('#play_button').hasClass('has-tooltip')) hideTooltip();
}

function isPlayEnabled() {
  return $('#play_button').hasClass('enabled');
}

// ---------------------------------------------------------------- tooltips

function showTooltip(owner) {
  owner = $(owner);
  var title = asText(owner.attr('data-tooltip-title'));
  var text = asText(owner.data('tooltip-html') !== undefined ? owner.data('tooltip-html') :
                                                                escapeHtml(owner.attr('data-tooltip')));
  if (title === '' && text === '') return;
  var tooltip = $('#tooltip');
  tooltip.find('.b-tooltip-title').text(title).toggle(title !== '');
  tooltip.find('.b-tooltip-text').html(text);
  $('.has-tooltip').removeClass('has-tooltip');
  owner.addClass('has-tooltip');
  var position = owner.offset();
  tooltip.show();
  var left = Math.min(800 - tooltip.outerWidth() - 8, Math.max(8, position.left + owner.outerWidth() / 2 -
                                                                     tooltip.outerWidth() / 2));
  var top = position.top - tooltip.outerHeight() - 10;
  if (top < 4) top = position.top + owner.outerHeight() + 10;
  tooltip.css({left: left + 'px', top: top + 'px'});
}

function bindTooltip(selector) {
  $(document).on('mouseenter', selector, function () {
    var owner = this;
    clearTimeout(state.tooltipHideTimer);
    clearTimeout(state.tooltipShowTimer);
    state.tooltipShowTimer = setTimeout(function () {
      state.tooltipShowTimer = null;
      showTooltip(owner);
    }, 300);
  });
  $(document).on('mouseleave', selector, function () {
    clearTimeout(state.tooltipShowTimer);
    state.tooltipShowTimer = null;
    state.tooltipHideTimer = setTimeout(hideTooltip, 100);
  });
}

// ----------------------------------------------------------------- content

function contentType(key) {
  var types = state.content_map && state.content_map.content_type;
  return types && key && types[key] ? types[key] : null;
}

function isReady(key) {
  var type = contentType(key);
  return type !== null && type.ready === 'true';
}

function showClientAlert() {
  var active = contentType(state.content_map.active_type);
  if (!active) return;
  var alert = $('#client_alert');
  alert.find('.b-alert-title').text(asText(active.part_complete_button_tooltip_title));
  alert.find('.b-alert-text').html(asText(active.part_complete_install_next_button_force_tooltip));
  alert.fadeIn(250);
}

function hideClientAlert() {
  clearTimeout(state.client_alert_timer);
  state.client_alert_timer = null;
  $('#client_alert').stop(true, true).hide();
}

function CloseClientAlertPermanently() {
  hideClientAlert();
  $('#client_alert').remove();
}

function updateContentList(json) {
  var data = parseJsonObject(json);
  if (!data) return;
  var map = data.content !== undefined ? (parseJsonObject(data.content) || {}) : data;
  var previous = state.content_map || {};
  var previousActive = asText(previous.active_type);
  var previousReady = isReady(previousActive);
  state.content_map = map;
  state.content = asText(map.switch_to_type) !== '' ? asText(map.switch_to_type) : asText(map.active_type);

  var overlay = map.logo_overlay || {};
  if (asText(overlay.key) !== '') {
    var logo = $('#logo_overlay');
    logo.find('img').attr('src', '../../common/images/logo_overlay_' + asText(overlay.key) + '.png');
    logo.find('.b-logo-overlay-text').text(asText(overlay.text));
    logo.attr('data-tooltip-title', asText(overlay.tooltip_title));
    logo.data('tooltip-html', escapeHtml(overlay.tooltip_title) + '<br>' + escapeHtml(overlay.tooltip_paragraph));
    logo.show();
  } else {
    $('#logo_overlay').hide();
  }

  var active = asText(map.active_type);
  if (active !== previousActive || isReady(active) !== previousReady) {
    if (!isReady(state.content) && isReady(active)) {
      hideClientAlert();
      if ($('#play_button').hasClass('has-tooltip')) {
        showClientAlert();
        showTooltip($('#play_button'));
      } else {
        state.client_alert_timer = setTimeout(function () {
          state.client_alert_timer = null;
          showClientAlert();
        }, 2000);
      }
    } else {
      hideClientAlert();
    }
  }

  var play = $('#play_button');
  var activeType = contentType(active);
  if (activeType && activeType.ready === 'true') {
    play.attr('data-tooltip-title', asText(activeType.part_complete_button_tooltip_title));
    play.data('tooltip-html', active === state.content ? asText(activeType.part_complete_button_tooltip) :
                                                         asText(activeType.part_complete_install_next_button_tooltip));
  } else {
    play.attr('data-tooltip-title', '');
    play.data('tooltip-html', '');
  }
  Options.fillContentTypes();
}

// ------------------------------------------------------------------- play

function isUpdatePaused() {
  return $('#btn_retry').is(':visible') || $('#btn_continue').is(':visible');
}

function cmd_onPlay(launchOption) {
  if (isDisabled(WDF_MAINBTN)) return;
  launchOption = asText(launchOption);
  if (!isReady(state.content) && asText(state.content_map.force_completed) === 'false' && !isUpdatePaused()) {
    var active = contentType(state.content_map.active_type);
    if (!active) return;
    var body = $('<div class="b-play-dialog"></div>').html(asText(active.play_dialog_text));
    Dialogs.open({id: 'play_dialog', title: asText(active.play_dialog_title), body: body, width: 350, buttons: [
      {label: getLocalized('LAUNCH_GAME'), cls: 'js-launch', click: function (box) {
        Dialogs.close(box);
        if (!isDisabled(WDF_MAINBTN)) doCMD({cmd: 'PCMD_ON_PLAY', launch_options: launchOption});
      }},
      {label: getLocalized('CANCEL'), cls: 'js-cancel', click: function (box) { Dialogs.close(box); }}
    ]});
    return;
  }
  doCMD({cmd: 'PCMD_ON_PLAY', launch_options: launchOption});
}

function InitLaunchTypes(json) {
  var menu = $('#launch_menu').empty();
  var data = parseJsonObject(json);
  var types = data && data.launch_types ? data.launch_types : {};
  var count = 0;
  $.each(types, function (key, type) {
    var item = $('<li class="b-launch-item"><div class="heading"></div><div class="paragraph"></div></li>');
    item.attr('data-key', key);
    item.find('.heading').text(asText(type && type.description_heading));
    item.find('.paragraph').text(asText(type && type.description_paragraph));
    menu.append(item);
    ++count;
  });
  $('#play_block').toggleClass('with-launch-types', count > 0);
  menu.hide();
}

// ------------------------------------------------------------ news, slides

function setDynamicContent(html, id) {
  state.id = asText(id);
  html = asText(html);
  var news = $('#news');
  if (html.indexOf('b-dinamic-background') < 0) {
    news.find('.b-loader').text(getLocalized('NEWS_UNAVAILABLE')).addClass('error');
    return;
  }
  var fragment = Sanitizer.fragment(html, false);
  var apply = function () {
    news.find('object, embed').remove();
    news.empty().append(fragment);
    trimNews();
    limitMenu();
  };
  if (!state.install_mode) {
    $('#static_area').stop(true, true).fadeIn(500, function () {
      apply();
      $('#static_area').fadeOut(750);
    });
    $('#menu .install').remove();
  } else {
    apply();
    $('#menu .regular').remove();
  }
}

// The news list keeps what fits into 338 pixels.
function trimNews() {
  var list = $('#news .b-news-list');
  if (!list.length) return;
  var items = list.children('li');
  items.removeClass('last');
  while (items.length > 0 && list.outerHeight() > 338) {
    items.last().remove();
    items = list.children('li');
  }
  items.last().addClass('last');
  if (items.length === 0) list.closest('.b-news-block').hide();
}

// The header menu gets the room up to the social block and the window
// buttons (780 pixels less theirs); what does not fit moves, last first,
// into the "useful links" submenu.
function limitMenu() {
  var menu = $('#menu');
  var more = $('#menu_more');
  var right = Math.min(780 - $('#social').outerWidth(), $('#window_buttons').position().left) - 12;
  var fits = function () {
    var last = menu.children('li:visible').last();
    return !last.length || last.position().left + last.outerWidth(true) + menu.position().left <= right;
  };
  more.hide();
  var moved = 0;
  while (!fits()) {
    var items = menu.children('li:visible').not(more);
    if (!items.length) break;
    if (!moved) more.show();
    more.children('ul').prepend(items.last());
    ++moved;
  }
}

function setCarousel(html, path) {
  html = asText(html);
  state.installer_path = asText(path);
  if (html.indexOf('b-carousel') > 0) {
    $('#carousel').empty().append(Sanitizer.fragment(html, true)).show();
    $('body').addClass('install-mode');
    state.install_mode = true;
    $('#lang_notice').hide();
  }
  $('#static_area').stop(true, true).fadeOut(750);
}

function enabledMigrationToZMCMode() {
  $('#play_block').hide();
  $('#btn_settings').hide();
  $('#settings_separator').hide();
  $('#progress').addClass('hidden');
  $('.b-progress-button').addClass('hidden');
  $('#progress_area').addClass('hidden');
  $('#migration').show();
}

// ------------------------------------------------------------- languages

function InitLangs(list) {
  var ids = asText(list) === '' ? [] : asText(list).split(',');
  state.langs_count = ids.length;
  var menu = $('#lang_list').empty();
  var column = null;
  $.each(ids, function (index, id) {
    if (index % 8 === 0) {
      column = $('<ul class="b-lang-column"></ul>');
      menu.append(column);
    }
    column.append(languageItem(id));
  });
  $('#lang_notice').toggle(ids.length > 1 && !state.install_mode);
}

function languageItem(id) {
  var known = $('#all_langs [data-lang="' + String(id).toLowerCase().replace(/[^a-z_]/g, '') + '"]');
  var item = $('<li class="b-lang-item"></li>').attr('data-lang', id);
  if (known.length) {
    item.append($('<span class="b-flag"></span>').text(String(id).toUpperCase().replace('_', ' ')));
    item.append($('<span class="b-lang-name"></span>').text(known.text()));
  } else {
    item.text(id);
  }
  return item;
}

function SelectLang(id) {
  id = asText(id);
  state.lang = id;
  $('body').addClass(id.toLowerCase());
  $('#lang_current').empty().append(languageItem(id).contents());
}

// A menu wider than the room to the window's right edge moves left, as
// far as the window's left edge allows.
function keepInsideWindow(menu) {
  var margin = 8;
  menu.css('left', 0);
  var overflow = menu.offset().left + menu.outerWidth() - ($(window).width() - margin);
  if (overflow > 0) menu.css('left', -Math.min(overflow, menu.offset().left - margin));
}

function langMenuCanOpen() {
  return state.langs_count > 1 && !state.install_mode;
}

// ---------------------------------------------------------------- options

function setUpdateURL(url) {
  state.update_url = asText(url).replace(/[\/\\]$/, '');
}

function setOptionsSeedingMode(value) {
  if (asText(value) !== 'ENABLE') state.use_torrent = false;
  Options.reset();
}

function setOptionsAutoUpdateType(value) {
  state.auto_update = asText(value) === 'ENABLE';
  Options.reset();
}

function setPreloadState(value) {
  state.preload_patches = asText(value) === 'ENABLE';
  Options.reset();
}

function setOptionsDisplayPreload(value) {
  $('#opt_preload_block').toggle(asText(value) !== 'HIDE');
}

function setOptionsDisplaySeedingMode(value) {
  $('#opt_seeding_block').toggle(asText(value) !== 'HIDE');
}

function setAutoUpdateControl(stateWord, tooltip) {
  stateWord = asText(stateWord);
  if (stateWord === 'DISABLED') {
    $('#opt_auto_update_block').show();
    $('#opt_auto_update').prop('disabled', true);
    $('#opt_auto_update_note').html(asText(tooltip)).show();
  } else if (stateWord === 'NONE') {
    $('#opt_auto_update_block').hide();
  }
}

function setDisplayRecovery(visibility, enabled) {
  $('#opt_recovery_block').toggle(asText(visibility) !== 'HIDE');
  var on = asText(enabled);
  if (on === 'TRUE') $('#btn_integrity').removeClass('disabled');
  if (on === 'FALSE') $('#btn_integrity').addClass('disabled');
}

function setOptionsTorrentPort(port) {
  state.torrent_port = asText(port);
  Options.reset();
}

function setLaunchCount(count) {
  state.launch_count = parseInt(count, 10) || 0;
}

function setOptionsDownloadingSpeedLimit(limit) {
  state.max_speed = parseInt(limit, 10) || 0;
  SpeedLimit.show(state.max_speed);
}

function InitSpeedLimits(list) {
  SpeedLimit.init(list);
}

function initWindowScalingOptions(json) {
  var data = parseJsonObject(json);
  var list = $('#opt_scaling').empty();
  // Only an installation that offers the choice sends the list.
  $('#opt_scaling_block').toggle(!!(data && data.zoomlist && !$.isEmptyObject(data.zoomlist)));
  if (!data || !data.zoomlist) return;
  $.each(data.zoomlist, function (scale, entry) {
    var enabled = entry && entry.enabled === 'true';
    var label = $('<label class="b-radio"><input type="radio" name="scale"><span></span></label>');
    label.find('input').val(scale).prop('disabled', !enabled).prop('checked', String(state.scale) === scale);
    label.find('span').text(asText(entry && entry.label));
    if (!enabled) label.addClass('disabled').attr('data-tooltip', getLocalized('SCALE_UNAVAILABLE'));
    list.append(label);
  });
}

function setWindowScaling(scale) {
  state.scale = parseInt(scale, 10) || 0;
  $('#opt_scaling input').each(function () { $(this).prop('checked', this.value === String(state.scale)); });
}

function setOpenportsExecutionResult(value, text) {
  var tip = $('#openports_tip');
  tip.toggleClass('failed', asText(value) !== 'TRUE').text(asText(text)).show();
  clearTimeout(state.openports_timer);
  state.openports_timer = setTimeout(function () { tip.hide(); }, 2000);
}

// ---------------------------------------------------------- options dialog

var Options = (function () {
  var checkTimer = null;
  var invalid = {port: false, speed: false};

  function isOpen() {
    return Dialogs.isOpen('#options_dialog');
  }

  function validPort(text) {
    return /^[1-9][0-9]{0,4}$/.test(text) && parseInt(text, 10) <= 65535;
  }

  function portDiffers() {
    var text = $('#opt_port').val();
    return text !== '' && !invalid.port && text !== String(state.torrent_port);
  }

  function langDiffers() {
    return state.changed_lang !== '' && state.changed_lang !== state.lang;
  }

  function seedingDiffers() {
    return $('#opt_seeding').prop('checked') !== state.use_torrent;
  }

  function hasChanges() {
    return portDiffers() || langDiffers() || seedingDiffers() ||
           (state.scale_changed !== null && state.scale_changed !== state.scale) ||
           $('#opt_auto_update').prop('checked') !== state.auto_update ||
           $('#opt_preload').prop('checked') !== state.preload_patches ||
           (state.changed_content !== null && state.changed_content !== state.content) ||
           (state.changed_speed !== null && state.changed_speed !== state.max_speed);
  }

  function refresh() {
    var valid = !invalid.port && !invalid.speed;
    $('#opt_port').toggleClass('invalid', invalid.port);
    $('#speed_input').toggleClass('invalid', invalid.speed);
    $('#btn_apply').prop('disabled', !(valid && hasChanges()));
    $('#restart_notice').toggle(valid && (portDiffers() || langDiffers() || seedingDiffers()));
  }

  function checkPort() {
    invalid.port = !validPort($('#opt_port').val());
    refresh();
  }

  function reset() {
    if (isOpen()) return;
    state.changed_lang = '';
    state.changed_speed = null;
    state.scale_changed = null;
    state.changed_content = null;
    invalid.port = false;
    invalid.speed = false;
    $('#opt_seeding').prop('checked', state.use_torrent);
    $('#opt_auto_update').prop('checked', state.auto_update);
    $('#opt_preload').prop('checked', state.preload_patches);
    $('#opt_port').val(String(state.torrent_port));
    $('#speed_input').val('');
    SpeedLimit.show(state.max_speed);
    setWindowScaling(state.scale);
    $('#lang_current').empty().append(languageItem(state.lang).contents());
    fillContentTypes();
    refresh();
  }

  function fillContentTypes() {
    var list = $('#opt_content').empty();
    var map = state.content_map || {};
    var count = 0;
    $.each(map.content_type || {}, function (key, type) {
      if (!type || type.selectable !== 'true') return;
      var unsupported = type.sys_check === 'true' && map.is_wow64 === 'false';
      var label = $('<label class="b-radio"><input type="radio" name="content"><span class="name"></span>' +
                    '<span class="description"></span></label>');
      var chosen = state.changed_content !== null ? state.changed_content : state.content;
      label.find('input').val(key).prop('checked', key === chosen).prop('disabled', unsupported);
      label.find('.name').text(asText(type.description));
      label.find('.description').text(unsupported ? asText(type.description_not_supported_system) :
                                                    asText(type.extended_description));
      if (unsupported) label.addClass('disabled');
      list.append(label);
      ++count;
    });
    $('#opt_content_block').toggle(count >= 2);
  }

  function apply() {
    var port = $('#opt_port').val();
    var content = $('#opt_content_block').is(':visible') ? $('#opt_content input:checked').val() : undefined;
    doCMD({
      cmd: 'PCMD_ON_CHANGE_OPTIONS',
      seeding_mode: $('#opt_seeding').prop('checked') ? 'ENABLE' : 'DISABLE',
      preload_state: $('#opt_preload').prop('checked') ? 'ENABLE' : 'DISABLE',
      torrent_port: validPort(port) ? port : String(state.torrent_port),
      content: String(content),
      lang: state.changed_lang !== '' ? state.changed_lang : state.lang,
      downloading_speed_limit: String(state.changed_speed !== null ? state.changed_speed : state.max_speed),
      window_scaling_percent: String(state.scale_changed !== null ? state.scale_changed : state.scale),
      auto_update_type: $('#opt_auto_update').prop('checked') ? 'ENABLE' : 'DISABLE'
    });
    close();
  }

  function close() {
    Dialogs.close('#options_dialog');
  }

  function showTab(name) {
    $('#options_dialog .b-tab').removeClass('active').filter('[data-tab="' + name + '"]').addClass('active');
    $('#options_dialog .b-tab-page').hide().filter('#tab_' + name).show();
  }

  function open(tab) {
    if (isDisabled(WDF_OPTIONS)) return;
    reset();
    showTab(tab || 'basic');
    Dialogs.open({element: '#options_dialog', title: getLocalized('SETTINGS'), width: 570, keep: true,
                  onClose: function () { state.changed_lang = ''; state.changed_speed = null;
                                         state.scale_changed = null; state.changed_content = null;
                                         invalid.port = false; invalid.speed = false;
                                         reset(); }});
    refresh();
  }

  function bind() {
    $('#options_dialog').on('click', '.b-tab', function () { showTab($(this).attr('data-tab')); });
    $('#btn_apply').on('click', function () { if (!$(this).prop('disabled')) apply(); });
    $('#btn_options_cancel').on('click', close);
    $('#opt_seeding, #opt_auto_update, #opt_preload').on('change', refresh);
    $('#opt_port').on('keydown', function (event) {
      if (event.keyCode === 13) {
        this.blur();
        return false;
      }
      return digitsOnly(event);
    }).on('focus', function () {
      clearInterval(checkTimer);
      checkTimer = setInterval(checkPort, 100);
    }).on('blur', function () {
      clearInterval(checkTimer);
      checkTimer = null;
      checkPort();
      if (invalid.port) {
        $('#opt_port').val(String(state.torrent_port));
        invalid.port = false;
        refresh();
      }
    }).on('input', checkPort);
    $('#opt_scaling').on('change', 'input', function () {
      state.scale_changed = parseInt(this.value, 10);
      refresh();
    });
    $('#opt_content').on('change', 'input', function () {
      state.changed_content = this.value;
      refresh();
    });
    $('#lang_current').on('click', function () {
      if (!langMenuCanOpen()) return;
      var list = $('#lang_list').toggle();
      if (list.is(':visible')) keepInsideWindow(list);
    });
    $('#lang_list').on('click', '.b-lang-item', function () {
      state.changed_lang = $(this).attr('data-lang');
      $('#lang_current').empty().append(languageItem(state.changed_lang).contents());
      $('#lang_list').hide();
      refresh();
    });
    $('#btn_openports').on('click', function () { doCMD({cmd: 'PCMD_ON_OPEN_PORTS'}); });
    $('#btn_integrity').on('click', function () { IntegrityCheck.confirm(); });
  }

  return {open: open, close: close, reset: reset, bind: bind, refresh: refresh, hasChanges: hasChanges,
          fillContentTypes: fillContentTypes, isOpen: isOpen,
          setSpeedInvalid: function (value) { invalid.speed = value; refresh(); }};
})();

// Only digits and editing keys reach a number input.
function digitsOnly(event) {
  var code = event.keyCode || event.which;
  if (event.ctrlKey || event.altKey || event.metaKey) return true;
  if ((code >= 48 && code <= 57 && !event.shiftKey) || (code >= 96 && code <= 105)) return true;
  return [8, 9, 35, 36, 37, 39, 46].indexOf(code) >= 0;
}

// ------------------------------------------------------------------ loading

$(function () {
  $(document).on('keydown', function (event) {
    var code = event.keyCode || event.which;
    if (code === 187 || code === 189 || code === 107 || code === 109) {
      event.preventDefault();
      return false;
    }
    if (code === 27) {
      var box = Dialogs.top();
      if (box.length && box.data('escape') !== false && box.data('closable') !== false) Dialogs.close(box);
      return;
    }
    if (code === 13 && Dialogs.count() === 0 && isPlayEnabled() && !$(event.target).is('input')) {
      event.preventDefault();
      cmd_onPlay('');
    }
  });
  document.addEventListener('wheel', function (event) {
    if (event.ctrlKey) event.preventDefault();
  }, {passive: false});

  // Links never navigate on their own; their handlers do the work.
  $(document).on('click', 'a', function (event) {
    event.preventDefault();
    var href = asText($(this).attr('href'));
    if ($(this).closest('#news, #carousel').length) {
      if (/^https?:/i.test(href)) cmd_onNavigate(href);
      if (/^mailto:/i.test(href)) cmd_onMailTo(href.substring(7));
    }
  });
  $(document).on('dragstart', 'a, img', function (event) { event.preventDefault(); });
  $(document).on('click', function (event) {
    if (!$(event.target).closest('#play_arrow, #launch_menu').length) $('#launch_menu').hide();
    if (!$(event.target).closest('#btn_openports').length) $('#openports_tip').hide();
    if (!$(event.target).closest('#lang_select').length) $('#lang_list').hide();
  });
  $(document).on('mousedown', '.js-drag, #dialog_overlay', function (event) {
    if (event.button !== 0) return;
    if ($(event.target).closest('a, .b-no-draggable').length) return;
    cmd_onStartDrag(event);
  });

  $('#btn_minimize').on('click', cmd_onMinimize);
  $('#btn_close').on('click', cmd_onExit);
  $('#btn_settings').on('click', function () { Options.open(); });
  $('#btn_cancel').on('click', function () { doCMD({cmd: 'PCMD_ON_CANCEL'}); });
  $('#btn_continue').on('click', function () { doCMD({cmd: 'PCMD_ON_CONTINUE'}); });
  $('#btn_retry').on('click', function () { doCMD({cmd: 'PCMD_ON_RETRY'}); });
  $('#btn_install_zmc').on('click', intallZMC);
  $('#play_button').on('click', function () {
    if (isPlayEnabled()) cmd_onPlay('');
  });
  $('#play_arrow').on('click', function () {
    if (isPlayEnabled() && $('#launch_menu').children().length) $('#launch_menu').toggle();
  });
  $('#launch_menu').on('click', '.b-launch-item', function () {
    $('#launch_menu').hide();
    cmd_onPlay($(this).attr('data-key'));
  });
  $('#speed_link').on('click', function () { Options.open('updates'); });
  $('#menu').on('click', '[data-target]', function () { RedirectTo($(this).attr('data-target')); });
  bindTooltip('.b-progress-button, #play_button, #logo_overlay, #btn_integrity.disabled, .b-radio.disabled');

  setProgress(0, '', '');
  setStatusMsg('', 'NORMAL');
  setProgressButton('NONE', 'FALSE');
  setLaunchButtonEnabled('FALSE');
  Options.bind();
  SpeedLimit.bind();
  limitMenu();
  doCMD({cmd: 'PCMD_ON_LOAD_LAUNCHER'});
});
