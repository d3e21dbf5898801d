// The one style sheet both pages share.
import './fonts.css';
import './tokens.css';
import './frame.css';
import './views.css';
